#include "BlockingSocketApi.h"
#include "SystemErrorText.h"

#include "SocketError.h"
#include "StopSignal.h"

#include <QStringList>
#include <QUrl>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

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

// How often a wait for the helper thread of a name lookup looks at the stop signal; well inside
// the 100 ms in which a stop must take effect.
constexpr auto LookupCheckInterval = std::chrono::milliseconds(10);

int pollTimeout(const QDeadlineTimer& deadline)
{
    if (deadline.isForever())
        return -1;
    return static_cast<int>(qMin<qint64>(deadline.remainingTime(), INT_MAX));
}

void throwIfStopped(const StopSignal* stop)
{
    if (stop && stop->raised())
        throw SocketError::stopped();
}

// Polls one descriptor for the given events beside the stop signal's channel, retrying after
// signals with whatever is left of the time, so that a signal neither shortens nor lengthens the
// wait. A stop wins over readiness: once it is raised, nothing more is waited for.
Readiness waitFor(Handle handle, short events, const QDeadlineTimer& deadline,
                  const StopSignal* stop)
{
    for (;;) {
        throwIfStopped(stop);
        pollfd entries[2]{};
        entries[0].fd = static_cast<int>(handle);
        entries[0].events = events;
        nfds_t count = 1;
        if (stop && stop->handle() != InvalidHandle) {
            entries[1].fd = static_cast<int>(stop->handle());
            entries[1].events = POLLIN;
            count = 2;
        }
        const int result = ::poll(entries, count, pollTimeout(deadline));
        if (result > 0) {
            if (count == 2 && entries[1].revents != 0)
                throw SocketError::stopped();
            return Readiness::Ready;
        }
        if (result == 0)
            return Readiness::TimedOut;
        if (errno != EINTR)
            throw SocketError::fromErrorCode(errno, QStringLiteral("poll"));
        if (deadline.hasExpired())
            return Readiness::TimedOut;
    }
}

// Connects one freshly made socket, leaving it open on success. Returns 0 or the error number.
int connectOne(int fd, const Address& address, const QDeadlineTimer& deadline,
               const StopSignal* stop)
{
    const auto* socketAddress =
        reinterpret_cast<const sockaddr*>(address.socketAddress.constData());
    if (::connect(fd, socketAddress, static_cast<socklen_t>(address.socketAddress.size())) == 0)
        return 0;
    if (errno != EINPROGRESS && errno != EINTR)
        return errno;
    if (waitFor(fd, POLLOUT, deadline, stop) == Readiness::TimedOut)
        return ETIMEDOUT;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

QString addressText(const sockaddr* address, socklen_t length)
{
    char host[NI_MAXHOST] = {};
    char port[NI_MAXSERV] = {};
    if (::getnameinfo(address, length, host, sizeof host, port, sizeof port,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return QStringLiteral("?");
    const QString plain = QString::fromLatin1(host);
    const QString shown =
        address->sa_family == AF_INET6 ? QStringLiteral("[%1]").arg(plain) : plain;
    return QStringLiteral("%1:%2").arg(shown, QString::fromLatin1(port));
}

QList<Address> toAddresses(const addrinfo* list)
{
    QList<Address> addresses;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6)
            continue;
        Address address;
        address.socketAddress =
            QByteArray(reinterpret_cast<const char*>(entry->ai_addr), entry->ai_addrlen);
        address.text = addressText(entry->ai_addr, entry->ai_addrlen);
        bool seen = false;
        for (const Address& earlier : addresses)
            seen = seen || earlier.socketAddress == address.socketAddress;
        if (!seen)
            addresses.append(address);
    }
    return addresses;
}

// The result of one getaddrinfo call, shared between the waiting thread and the helper that
// makes the call, so that whichever finishes last frees it.
struct Lookup
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int result = 0;
    int systemError = 0;
    addrinfo* list = nullptr;

    ~Lookup()
    {
        if (list)
            ::freeaddrinfo(list);
    }
};

void runLookup(Lookup& lookup, const QByteArray& name, const QByteArray& service)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int result = ::getaddrinfo(name.constData(), service.constData(), &hints, &list);
    const int systemError = errno;
    const std::lock_guard lock(lookup.mutex);
    lookup.result = result;
    lookup.systemError = systemError;
    lookup.list = list;
    lookup.done = true;
    lookup.finished.notify_all();
}

// A name lookup cannot be interrupted, and the resolver's own time-outs add up to many seconds.
// It therefore runs on a helper thread, and this thread waits for it within the deadline, looking
// at the stop signal in short steps; a lookup given up on finishes on its own and frees itself.
std::shared_ptr<Lookup> lookUpName(const QString& host, const QByteArray& name,
                                   const QByteArray& service, const QDeadlineTimer& deadline,
                                   const StopSignal* stop)
{
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, name, service] { runLookup(*lookup, name, service); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: look up on this one, unbounded but still correct.
        runLookup(*lookup, name, service);
    }
    std::unique_lock lock(lookup->mutex);
    while (!lookup->done) {
        lock.unlock();
        throwIfStopped(stop);
        if (deadline.hasExpired()) {
            throw SocketError::unresolved(
                host, EAI_AGAIN,
                SocketError::marked(QT_TRANSLATE_NOOP("ApplicationError",
                                                      "no answer within the connect time-out")));
        }
        lock.lock();
        lookup->finished.wait_for(lock, LookupCheckInterval);
    }
    return lookup;
}

} // namespace

QString hostForLookup(const QString& host)
{
    const QString trimmed = host.trimmed();
    if (trimmed.size() >= 2 && trimmed.startsWith(u'[') && trimmed.endsWith(u']'))
        return trimmed.mid(1, trimmed.size() - 2);
    return trimmed;
}

QList<Address> resolve(const QString& host, quint16 port, const QDeadlineTimer& deadline,
                       const StopSignal* stop)
{
    throwIfStopped(stop);
    const QString text = hostForLookup(host);
    // A name in another script goes to the resolver in its ASCII form, as DNS knows it.
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    const QByteArray name = ascii ? text.toLatin1() : QUrl::toAce(text);
    if (name.isEmpty() || name.contains('\0'))
        throw SocketError::unresolved(
            text, EAI_NONAME,
            SocketError::marked(QT_TRANSLATE_NOOP("ApplicationError", "not a valid host name")));
    const QByteArray service = QByteArray::number(port);

    // Literals need no resolver and no helper thread.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* literal = nullptr;
    if (::getaddrinfo(name.constData(), service.constData(), &hints, &literal) == 0) {
        QList<Address> addresses = toAddresses(literal);
        ::freeaddrinfo(literal);
        return addresses;
    }

    const std::shared_ptr<Lookup> lookup = lookUpName(text, name, service, deadline, stop);
    if (lookup->result == EAI_SYSTEM) {
        throw SocketError::unresolved(text, EAI_SYSTEM,
                                      SystemErrorText::ofErrno(lookup->systemError));
    }
    if (lookup->result != 0) {
        throw SocketError::unresolved(text, lookup->result,
                                      SystemErrorText::ofLookup(lookup->result));
    }
    QList<Address> addresses = toAddresses(lookup->list);
    if (addresses.isEmpty()) {
        throw SocketError::unresolved(
            text, EAI_NONAME,
            SocketError::marked(
                QT_TRANSLATE_NOOP("ApplicationError", "the name has no IPv4 or IPv6 address")));
    }
    return addresses;
}

Handle connectToAny(const QList<Address>& addresses, const QDeadlineTimer& deadline,
                    const StopSignal* stop)
{
    int lastError = EADDRNOTAVAIL;
    QStringList attempts;
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        throwIfStopped(stop);
        const Address& address = addresses[i];
        QDeadlineTimer attemptDeadline = deadline;
        const qsizetype left = addresses.size() - i;
        if (left > 1 && !deadline.isForever())
            attemptDeadline = QDeadlineTimer(deadline.remainingTime() / left);

        const auto family = reinterpret_cast<const sockaddr*>(address.socketAddress.constData());
        const int fd =
            ::socket(family->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        int error = 0;
        if (fd < 0) {
            // A system without IPv6 refuses the socket itself; that address is a failed
            // attempt like any other, and the next one may still work.
            error = errno;
        } else {
            try {
                error = connectOne(fd, address, attemptDeadline, stop);
            } catch (...) {
                ::close(fd);
                throw;
            }
            if (error == 0) {
                // Commands are short lines that the user waits for; sending them at once matters
                // more than filling packets.
                const int on = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                return fd;
            }
            ::close(fd);
        }
        lastError = error;
        attempts.append(
            QStringLiteral("%1: %2").arg(address.text, SystemErrorText::ofErrno(error)));
    }
    throw SocketError::connectFailed(lastError, attempts);
}

Readiness waitReadable(Handle handle, int timeoutMs, const StopSignal* stop)
{
    return waitFor(handle, POLLIN, QDeadlineTimer(qMax(0, timeoutMs)), stop);
}

Readiness waitWritable(Handle handle, int timeoutMs, const StopSignal* stop)
{
    return waitFor(handle, POLLOUT, QDeadlineTimer(qMax(0, timeoutMs)), stop);
}

Readiness waitReadable(Handle handle, const QDeadlineTimer& deadline, const StopSignal* stop)
{
    return waitFor(handle, POLLIN, deadline, stop);
}

Readiness waitWritable(Handle handle, const QDeadlineTimer& deadline, const StopSignal* stop)
{
    return waitFor(handle, POLLOUT, deadline, stop);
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

bool peerIsLoopback(Handle handle)
{
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(int(handle), reinterpret_cast<sockaddr*>(&peer), &size) != 0)
        return false;
    if (peer.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (peer.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

void closeHandle(Handle handle)
{
    if (handle != InvalidHandle)
        ::close(static_cast<int>(handle));
}

WakeChannel openWakeChannel()
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
        throw SocketError::fromErrorCode(errno, QStringLiteral("pipe2"));
    return WakeChannel{ends[0], ends[1]};
}

void raiseWake(const WakeChannel& channel) noexcept
{
    // One byte is enough; when the pipe is already full the channel is readable anyway.
    const char byte = 1;
    while (::write(static_cast<int>(channel.writeEnd), &byte, 1) < 0 && errno == EINTR) {
    }
}

void clearWake(const WakeChannel& channel)
{
    char bytes[64];
    for (;;) {
        const ssize_t count = ::read(static_cast<int>(channel.readEnd), bytes, sizeof bytes);
        if (count > 0)
            continue;
        if (count < 0 && errno == EINTR)
            continue;
        return;
    }
}

void closeWakeChannel(WakeChannel& channel)
{
    closeHandle(channel.readEnd);
    closeHandle(channel.writeEnd);
    channel = WakeChannel{};
}

int notConnectedCode()
{
    return ENOTCONN;
}

int timedOutCode()
{
    return ETIMEDOUT;
}

int cancelledCode()
{
    return ECANCELED;
}

} // namespace BlockingSocketApi
