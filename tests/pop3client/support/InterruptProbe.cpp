#include "InterruptProbe.h"

#include "SocketError.h"
#include "TClientSocket.h"

#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Every wait of the blocking socket is a poll() beside the stop signal's channel, so a thread
// that sits in that system call is waiting. The system names the call that a thread is in; where
// it does not, the delay alone has to do.
bool waitsInPoll(pid_t thread)
{
    QFile call(QStringLiteral("/proc/self/task/%1/syscall").arg(thread));
    if (!call.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = call.readLine();
    bool ok = false;
    const long number = line.left(line.indexOf(' ')).toLong(&ok);
    if (!ok)
        return false;
#ifdef SYS_poll
    if (number == SYS_poll)
        return true;
#endif
    return number == SYS_ppoll;
}

} // namespace

InterruptProbe InterruptProbe::run(TClientSocket& socket, const std::function<void()>& blockingCall,
                                   int delayMs, const std::function<bool()>& ready)
{
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> interruptedAt{-1};
    std::atomic<bool> returned{false};
    const auto caller = pid_t(::syscall(SYS_gettid));
    std::thread interrupter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // Seen in poll() twice in a row, so that a poll that returns at once (the connect's, on
        // the loopback interface) is not taken for the wait. Bounded: a call that never waits
        // is interrupted all the same, and the checks then say so.
        int seen = 0;
        for (int look = 0; look < 2000 && seen < 2 && !returned; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            seen = (!ready || ready()) && waitsInPoll(caller) ? seen + 1 : 0;
        }
        interruptedAt = clock.elapsed();
        socket.Interrupt();
    });
    InterruptProbe result;
    try {
        blockingCall();
        result.text = QStringLiteral("the call returned without an error");
    } catch (const SocketError& error) {
        result.stopped = error.isStopped();
        result.text = error.text();
    }
    const qint64 endedAt = clock.elapsed();
    returned = true;
    interrupter.join();
    if (endedAt < interruptedAt)
        result.text = QStringLiteral("the call ended before the interrupt: ") + result.text;
    result.msAfterInterrupt = endedAt - interruptedAt;
    return result;
}
