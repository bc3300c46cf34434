#pragma once

// The far end of the connections under test: plain non-blocking POSIX sockets on 127.0.0.1 that
// the test drives by hand between turns of the Qt event loop, so that what the peer sees (bytes,
// end of stream, reset) is observed independently of the layer being tested.

#include <QByteArray>
#include <QtGlobal>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace loopback {

inline sockaddr_in address(quint16 port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

inline void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

inline bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

// One end of a TCP connection.
class Peer
{
public:
    Peer() = default;
    explicit Peer(int fd) : fd_(fd) { setNonBlocking(fd_); }
    Peer(Peer&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Peer& operator=(Peer&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Peer() { close(); }

    // Connects to 127.0.0.1:port, waiting at most timeoutMs; an invalid peer on failure.
    static Peer connectTo(quint16 port, int timeoutMs = 2000)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const sockaddr_in sa = address(port);
        int error = 0;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
            error = errno;
            if (error == EINPROGRESS && waitFor(fd, POLLOUT, timeoutMs)) {
                socklen_t len = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
            } else if (error == EINPROGRESS) {
                error = ETIMEDOUT;
            }
        }
        if (error != 0) {
            ::close(fd);
            return Peer();
        }
        return Peer(fd);
    }

    bool isValid() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Sends as much as the system takes now; returns the count.
    qint64 sendSome(const char* data, qint64 size)
    {
        const ssize_t n = ::send(fd_, data, size_t(size), MSG_NOSIGNAL);
        if (n < 0)
            lastError_ = errno;
        return n < 0 ? 0 : n;
    }

    // Sends all of data, waiting for room at most timeoutMs in all; for small amounts.
    bool sendAll(const QByteArray& data, int timeoutMs = 5000)
    {
        qint64 sent = 0;
        while (sent < data.size()) {
            sent += sendSome(data.constData() + sent, data.size() - sent);
            if (sent < data.size() && !waitFor(fd_, POLLOUT, timeoutMs))
                return false;
        }
        return true;
    }

    // Reads what is there now into received(); notes the end of stream or an error.
    void pump()
    {
        char buffer[65536];
        while (fd_ >= 0) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) {
                received_.append(buffer, n);
                continue;
            }
            if (n == 0)
                ended_ = true;
            else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                readError_ = errno;
            return;
        }
    }

    const QByteArray& received() const { return received_; }
    QByteArray takeReceived() { return std::exchange(received_, QByteArray()); }
    bool ended() const { return ended_; }
    int readError() const { return readError_; }
    // The connection is over for reading, by an end of stream or an error.
    bool finished() const { return ended_ || readError_ != 0; }
    int lastSendError() const { return lastError_; }

    void shutdownSend() { ::shutdown(fd_, SHUT_WR); }
    // Closes with a reset instead of an end of stream.
    void abort()
    {
        linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    QByteArray received_;
    bool ended_ = false;
    int readError_ = 0;
    int lastError_ = 0;
};

// A listening socket on 127.0.0.1 with a port the system chose.
class Listener
{
public:
    Listener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa = address(0);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(fd_, 16);
        socklen_t len = sizeof sa;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
    }
    ~Listener() { ::close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    quint16 port() const { return port_; }

    // Takes a pending connection if there is one; never waits.
    Peer tryAccept()
    {
        if (!waitFor(fd_, POLLIN, 0))
            return Peer();
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return fd >= 0 ? Peer(fd) : Peer();
    }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on: bound by the system's choice and left bound,
// without a listener, until the process ends. A port that was merely free a moment ago could be
// taken by another program's listener before the connect that is meant to be refused.
inline quint16 unusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = address(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

} // namespace loopback
