#include "SocketApi.h"

#include "SystemErrorText.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#ifdef __linux__
// The kernel's own header: the C library's struct tcp_info ends before the byte counts.
#include <linux/tcp.h>
#else
#include <netinet/tcp.h>
#endif
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace SocketApi {

namespace {

// The system's form of an address and port; its length is 0 for an address of neither family.
struct SystemAddress
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

quint32 scopeIndex(const QString& scope)
{
    if (scope.isEmpty())
        return 0;
    bool number = false;
    const uint index = scope.toUInt(&number);
    if (number)
        return index;
    return ::if_nametoindex(scope.toLocal8Bit().constData());
}

SystemAddress makeAddress(const QHostAddress& address, quint16 port)
{
    SystemAddress a;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* sa = reinterpret_cast<sockaddr_in*>(&a.storage);
        sa->sin_family = AF_INET;
        sa->sin_addr.s_addr = htonl(address.toIPv4Address());
        sa->sin_port = htons(port);
        a.length = sizeof(sockaddr_in);
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* sa = reinterpret_cast<sockaddr_in6*>(&a.storage);
        sa->sin6_family = AF_INET6;
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&sa->sin6_addr, bytes.c, sizeof bytes.c);
        sa->sin6_port = htons(port);
        sa->sin6_scope_id = scopeIndex(address.scopeId());
        a.length = sizeof(sockaddr_in6);
    }
    return a;
}

// The address of a system form; an IPv4-mapped one as IPv4.
bool readAddress(const sockaddr_storage& storage, QHostAddress* address, quint16* port)
{
    if (storage.ss_family == AF_INET) {
        const auto* sa = reinterpret_cast<const sockaddr_in*>(&storage);
        *address = QHostAddress(ntohl(sa->sin_addr.s_addr));
        if (port)
            *port = ntohs(sa->sin_port);
        return true;
    }
    if (storage.ss_family == AF_INET6) {
        const auto* sa = reinterpret_cast<const sockaddr_in6*>(&storage);
        QHostAddress v6(reinterpret_cast<const quint8*>(&sa->sin6_addr));
        if (sa->sin6_scope_id != 0) {
            char name[IF_NAMESIZE] = {};
            v6.setScopeId(::if_indextoname(sa->sin6_scope_id, name)
                              ? QString::fromLocal8Bit(name)
                              : QString::number(sa->sin6_scope_id));
        }
        *address = unmapped(v6);
        if (port)
            *port = ntohs(sa->sin6_port);
        return true;
    }
    return false;
}

int setIntOption(int fd, int level, int name, int value)
{
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0 ? 0 : errno;
}

} // namespace

Result createTcpSocket(bool IPv6)
{
    const int fd =
        ::socket(IPv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return fd >= 0 ? Result{fd, 0} : Result{-1, errno};
}

void closeSocket(int fd)
{
    // The descriptor is released even when close reports EINTR on Linux, so it is never retried.
    if (fd >= 0)
        ::close(fd);
}

int setReuseAddress(int fd)
{
    return setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
}

int setIPv6Only(int fd)
{
    return setIntOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1);
}

int setNoDelay(int fd)
{
    return setIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
}

int setKeepAlive(int fd)
{
    return setIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
}

int setLingerReset(int fd, bool on)
{
    linger l{};
    l.l_onoff = on ? 1 : 0;
    l.l_linger = 0;
    return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : errno;
}

int bindTo(int fd, const QHostAddress& address, quint16 port)
{
    const SystemAddress a = makeAddress(address, port);
    if (a.length == 0)
        return EAFNOSUPPORT;
    return ::bind(fd, a.get(), a.length) == 0 ? 0 : errno;
}

int listenOn(int fd, int backlog)
{
    return ::listen(fd, backlog) == 0 ? 0 : errno;
}

int maxListenQueue()
{
    return SOMAXCONN;
}

Result acceptConnection(int fd, QHostAddress* peer)
{
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    const int conn =
        ::accept4(fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (conn < 0)
        return {-1, errno};
    if (!readAddress(sa, peer, nullptr))
        *peer = QHostAddress();
    return {conn, 0};
}

int connectTo(int fd, const QHostAddress& address, quint16 port)
{
    const SystemAddress a = makeAddress(address, port);
    if (a.length == 0)
        return EAFNOSUPPORT;
    return ::connect(fd, a.get(), a.length) == 0 ? 0 : errno;
}

int pendingError(int fd)
{
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
        return errno;
    return error;
}

quint16 localPort(int fd)
{
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    QHostAddress address;
    quint16 port = 0;
    return readAddress(sa, &address, &port) ? port : 0;
}

bool peerEndpoint(int fd, QHostAddress* address, quint16* port)
{
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return false;
    return readAddress(sa, address, port);
}

Result receive(int fd, char* buffer, qint64 size)
{
    const ssize_t n = ::recv(fd, buffer, size_t(size), 0);
    return n >= 0 ? Result{n, 0} : Result{-1, errno};
}

Result send(int fd, const char* data, qint64 size)
{
    const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
    return n >= 0 ? Result{n, 0} : Result{-1, errno};
}

Result sendParts(int fd, const QByteArrayView* parts, int count)
{
    iovec vectors[kMaxSendParts];
    const int n = count < kMaxSendParts ? count : kMaxSendParts;
    for (int i = 0; i < n; ++i) {
        vectors[i].iov_base = const_cast<char*>(parts[i].data());
        vectors[i].iov_len = size_t(parts[i].size());
    }
    // sendmsg rather than writev, because only the socket call takes MSG_NOSIGNAL.
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = size_t(n);
    const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    return sent >= 0 ? Result{sent, 0} : Result{-1, errno};
}

int shutdownSend(int fd)
{
    return ::shutdown(fd, SHUT_WR) == 0 ? 0 : errno;
}

int shutdownReceive(int fd)
{
    return ::shutdown(fd, SHUT_RD) == 0 ? 0 : errno;
}

Delivery delivery(int fd)
{
    Delivery d;
#ifdef __linux__
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
        return d;
    // The state numbers are the kernel's; 7 is a closed connection (TCP_CLOSE).
    constexpr int kClosedState = 7;
    d.Closed = info.tcpi_state == kClosedState;
    // Kernels before 4.1 fill the structure only up to the fields they know.
    constexpr socklen_t kAckedEnd =
        offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked;
    if (len >= kAckedEnd) {
        d.Known = true;
        d.Acknowledged = qint64(info.tcpi_bytes_acked);
    }
#else
    (void)fd;
#endif
    return d;
}

std::optional<quint16> serviceTcpPort(const QByteArray& name)
{
    // The reentrant form: the listener and the connects of the relay's threads look up services
    // at the same time, and getservbyname would share one static buffer between them.
    servent entry{};
    servent* found = nullptr;
    char buffer[1024];
    if (::getservbyname_r(name.constData(), "tcp", &entry, buffer, sizeof buffer, &found) != 0 ||
        !found)
        return std::nullopt;
    return ntohs(quint16(found->s_port));
}

std::optional<IPv4> parseIPv4(const QString& text)
{
    in_addr addr{};
    if (::inet_pton(AF_INET, text.toLatin1().constData(), &addr) != 1)
        return std::nullopt;
    return addr.s_addr;
}

std::optional<QHostAddress> parseNumericAddress(const QString& text)
{
    QString bare = text.trimmed();
    const bool bracketed = bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']'));
    if (bracketed)
        bare = bare.mid(1, bare.size() - 2);
    if (bare.isEmpty())
        return std::nullopt;
    if (!bracketed) {
        if (const auto v4 = parseIPv4(bare))
            return QHostAddress(ntohl(*v4));
    }
    // The system's own parser for the address itself: QHostAddress would also take shortened
    // IPv4 forms such as "127.1", which are names to the rest of the program.
    const qsizetype percent = bare.indexOf(QLatin1Char('%'));
    const QString address = percent < 0 ? bare : bare.left(percent);
    const QString scope = percent < 0 ? QString() : bare.mid(percent + 1);
    in6_addr v6{};
    if (::inet_pton(AF_INET6, address.toLatin1().constData(), &v6) != 1)
        return std::nullopt;
    if (percent >= 0 && scope.isEmpty())
        return std::nullopt;
    QHostAddress parsed(reinterpret_cast<const quint8*>(&v6));
    if (!scope.isEmpty()) {
        if (scopeIndex(scope) == 0)
            return std::nullopt;
        parsed.setScopeId(scope);
    }
    return unmapped(parsed);
}

QHostAddress unmapped(const QHostAddress& address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    const Q_IPV6ADDR b = address.toIPv6Address();
    for (int i = 0; i < 10; ++i) {
        if (b.c[i] != 0)
            return address;
    }
    if (b.c[10] != 0xFF || b.c[11] != 0xFF)
        return address;
    return QHostAddress(quint32(b.c[12]) << 24 | quint32(b.c[13]) << 16 | quint32(b.c[14]) << 8 |
                        b.c[15]);
}

QString errorText(int error)
{
    return SystemErrorText::ofErrno(error);
}

bool isWouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

bool isInProgress(int error)
{
    return error == EINPROGRESS;
}

bool isInterrupted(int error)
{
    return error == EINTR;
}

bool isConnectionReset(int error)
{
    return error == ECONNRESET || error == EPIPE;
}

int connectionResetError()
{
    return ECONNRESET;
}

bool isOutOfResources(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

int invalidArgumentError()
{
    return EINVAL;
}

int timedOutError()
{
    return ETIMEDOUT;
}

bool isFamilyUnavailable(int error)
{
    return error == EAFNOSUPPORT || error == EPROTONOSUPPORT;
}

bool isAddressUnavailable(int error)
{
    return error == EADDRNOTAVAIL;
}

} // namespace SocketApi
