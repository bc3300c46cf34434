#include "SocketApi.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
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

sockaddr_in makeAddress(IPv4 address, quint16 port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(port);
    return sa;
}

int setIntOption(int fd, int level, int name, int value)
{
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0 ? 0 : errno;
}

} // namespace

Result createTcpSocket()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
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

int bindTo(int fd, IPv4 address, quint16 port)
{
    const sockaddr_in sa = makeAddress(address, port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ? 0 : errno;
}

int listenOn(int fd, int backlog)
{
    return ::listen(fd, backlog) == 0 ? 0 : errno;
}

int maxListenQueue()
{
    return SOMAXCONN;
}

Result acceptConnection(int fd, IPv4* peer)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const int conn =
        ::accept4(fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (conn < 0)
        return {-1, errno};
    *peer = sa.sin_addr.s_addr;
    return {conn, 0};
}

int connectTo(int fd, IPv4 address, quint16 port)
{
    const sockaddr_in sa = makeAddress(address, port);
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ? 0 : errno;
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
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

bool peerEndpoint(int fd, quint32* address, quint16* port)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET)
        return false;
    *address = ntohl(sa.sin_addr.s_addr);
    *port = ntohs(sa.sin_port);
    return true;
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

QString formatIPv4(IPv4 address)
{
    in_addr addr{};
    addr.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr, text, sizeof text);
    return QString::fromLatin1(text);
}

IPv4 anyAddress()
{
    return htonl(INADDR_ANY);
}

QString errorText(int error)
{
    char buffer[256] = {};
    // The GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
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

} // namespace SocketApi
