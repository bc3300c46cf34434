#include "BlockingSocketApi.h"

#include "SocketError.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace BlockingSocketApi {

namespace {

// Polls one descriptor for the given events, retrying after signals with whatever is left of the
// time-out, so that a signal neither shortens nor lengthens the wait.
Readiness waitFor(Handle handle, short events, int timeoutMs)
{
    QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (;;) {
        pollfd entry{};
        entry.fd = static_cast<int>(handle);
        entry.events = events;
        const int result = ::poll(&entry, 1, static_cast<int>(deadline.remainingTime()));
        if (result > 0)
            return Readiness::Ready;
        if (result == 0)
            return Readiness::TimedOut;
        if (errno != EINTR)
            throw SocketError::fromErrorCode(errno, QStringLiteral("poll"));
        if (deadline.hasExpired())
            return Readiness::TimedOut;
    }
}

// Connects one freshly made socket, leaving it open on success. Returns 0 or the error number.
int connectOne(int fd, const addrinfo& address, int timeoutMs)
{
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return 0;
    if (errno != EINPROGRESS && errno != EINTR)
        return errno;
    if (waitFor(fd, POLLOUT, timeoutMs) == Readiness::TimedOut)
        return ETIMEDOUT;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

} // namespace

Handle connectTo(const QByteArray& host, quint16 port, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* addresses = nullptr;
    const QByteArray service = QByteArray::number(port);
    const int lookup = ::getaddrinfo(host.constData(), service.constData(), &hints, &addresses);
    if (lookup == EAI_SYSTEM)
        throw SocketError::fromErrorCode(errno, QStringLiteral("getaddrinfo"));
    if (lookup != 0) {
        throw SocketError(lookup, QString::fromLocal8Bit(::gai_strerror(lookup)),
                          QStringLiteral("getaddrinfo"));
    }

    int lastError = 0;
    for (const addrinfo* address = addresses; address; address = address->ai_next) {
        const int fd =
            ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                     address->ai_protocol);
        if (fd < 0) {
            const int error = errno;
            ::freeaddrinfo(addresses);
            throw SocketError::fromErrorCode(error, QStringLiteral("socket"));
        }
        int error = 0;
        try {
            error = connectOne(fd, *address, timeoutMs);
        } catch (...) {
            ::close(fd);
            ::freeaddrinfo(addresses);
            throw;
        }
        if (error == 0) {
            ::freeaddrinfo(addresses);
            // Commands are short lines that the user waits for; sending them at once matters more
            // than filling packets.
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return fd;
        }
        ::close(fd);
        lastError = error;
    }
    ::freeaddrinfo(addresses);
    throw SocketError::fromErrorCode(lastError ? lastError : EADDRNOTAVAIL,
                                     QStringLiteral("connect"));
}

Readiness waitReadable(Handle handle, int timeoutMs)
{
    return waitFor(handle, POLLIN, timeoutMs);
}

Readiness waitWritable(Handle handle, int timeoutMs)
{
    return waitFor(handle, POLLOUT, timeoutMs);
}

qint64 receiveSome(Handle handle, char* buffer, qint64 capacity)
{
    for (;;) {
        const ssize_t received =
            ::recv(static_cast<int>(handle), buffer, static_cast<size_t>(capacity), MSG_DONTWAIT);
        if (received >= 0)
            return received;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return -1;
        if (errno != EINTR)
            throw SocketError::fromErrorCode(errno, QStringLiteral("recv"));
    }
}

qint64 sendSome(Handle handle, const char* data, qint64 size)
{
    for (;;) {
        // MSG_NOSIGNAL turns a write to a connection that the server has reset into an error
        // instead of a signal that would end the program.
        const ssize_t sent = ::send(static_cast<int>(handle), data, static_cast<size_t>(size),
                                    MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0)
            return sent;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return -1;
        if (errno != EINTR)
            throw SocketError::fromErrorCode(errno, QStringLiteral("send"));
    }
}

void closeHandle(Handle handle)
{
    if (handle != InvalidHandle)
        ::close(static_cast<int>(handle));
}

int notConnectedCode()
{
    return ENOTCONN;
}

int timedOutCode()
{
    return ETIMEDOUT;
}

} // namespace BlockingSocketApi
