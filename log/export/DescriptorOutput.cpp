#include "DescriptorOutput.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <poll.h>
#include <unistd.h>

int WriteAllTo(int Fd, QByteArrayView Data, bool WaitsForReader,
               const std::function<bool(qint64 IdleMs)>& GiveUp)
{
    using Clock = std::chrono::steady_clock;
    auto lastProgress = Clock::now();
    bool wait = WaitsForReader;
    const char* data = Data.data();
    qsizetype left = Data.size();
    while (left > 0) {
        qsizetype piece = left;
        if (wait) {
            pollfd p{Fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, kDescriptorOutputStepMs);
            if (ready < 0 && errno != EINTR)
                return errno;
            if (ready <= 0) {
                const qint64 idle = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        Clock::now() - lastProgress)
                                        .count();
                if (GiveUp && GiveUp(idle))
                    return ETIMEDOUT;
                continue;
            }
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
                if (p.revents & POLLNVAL)
                    return EBADF;
                if (!(p.revents & POLLOUT))
                    return EPIPE;
            }
            piece = std::min<qsizetype>(left, PIPE_BUF);
        }
        const ssize_t n = ::write(Fd, data, size_t(piece));
        if (n < 0 && errno == EINTR)
            continue;
        // A descriptor without blocking that is full is waited for like a pipe.
        if (n < 0 && errno == EAGAIN) {
            wait = true;
            continue;
        }
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        data += n;
        left -= n;
        lastProgress = Clock::now();
    }
    return 0;
}
