#include "RawPeer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in loopback(quint16 port, const char* addr = "127.0.0.1")
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, addr, &sa.sin_addr);
    return sa;
}

quint16 boundPort(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

void setNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void setBuffers(int fd, SocketBuffers buffers)
{
    if (buffers.receiveBytes > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffers.receiveBytes, sizeof buffers.receiveBytes);
    if (buffers.sendBytes > 0)
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffers.sendBytes, sizeof buffers.sendBytes);
}

std::unique_ptr<RawPeer> connectWith(quint16 port, const char* fromAddr, const char* toAddr,
                                     SocketBuffers buffers)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    setBuffers(fd, buffers);
    if (fromAddr) {
        sockaddr_in from = loopback(0, fromAddr);
        bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    sockaddr_in to = loopback(port, toAddr);
    const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (rc != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<RawPeer>(fd, rc == 0);
}

} // namespace

std::unique_ptr<RawPeer> RawPeer::connectTo(quint16 Port, const char* FromAddr, const char* ToAddr)
{
    return connectWith(Port, FromAddr, ToAddr, {});
}

std::unique_ptr<RawPeer> RawPeer::connectTo(quint16 Port, SocketBuffers Buffers)
{
    return connectWith(Port, nullptr, "127.0.0.1", Buffers);
}

RawPeer::RawPeer(int Fd, bool Connected) : fd_(Fd), connected_(Connected)
{
    setNonBlocking(fd_);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    readNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    writeNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, &RawPeer::readReady);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &RawPeer::writeReady);
    updateNotifiers();
}

RawPeer::~RawPeer()
{
    close();
}

void RawPeer::updateNotifiers()
{
    if (fd_ < 0)
        return;
    readNotifier_->setEnabled(reading_ && !eof);
    writeNotifier_->setEnabled(!connected_ || unsent() > 0 || shutdownPending_);
}

void RawPeer::write(const QByteArray& Data)
{
    if (outPos_ > 0 && outPos_ == out_.size()) {
        out_.clear();
        outPos_ = 0;
    }
    out_.append(Data);
    updateNotifiers();
}

bool RawPeer::writeNow(const QByteArray& Data)
{
    if (fd_ < 0 || unsent() > 0)
        return false;
    const ssize_t n = ::send(fd_, Data.constData(), size_t(Data.size()), MSG_NOSIGNAL);
    return n == Data.size();
}

void RawPeer::shutdownWrite()
{
    shutdownPending_ = true;
    updateNotifiers();
}

void RawPeer::close(bool Reset)
{
    if (fd_ < 0)
        return;
    if (Reset) {
        linger lg{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    }
    readNotifier_.reset();
    writeNotifier_.reset();
    ::close(fd_);
    fd_ = -1;
}

bool RawPeer::resetSeen() const
{
    if (error == ECONNRESET || error == EPIPE)
        return true;
    // Both ends have been exchanged: the system has moved the connection to its time-wait state,
    // which shows as closed here, like a reset would.
    if (fd_ < 0 || (writeShut_ && eof))
        return false;
    tcp_info info{};
    socklen_t len = sizeof info;
    if (getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
        return false;
    // After the end of the stream alone the connection waits for our close; a reset closes it.
    return info.tcpi_state == TCP_CLOSE;
}

void RawPeer::setReading(bool On)
{
    reading_ = On;
    updateNotifiers();
}

void RawPeer::readReady()
{
    char buf[256 * 1024];
    // Bounded per event, like any well-behaved peer, so one connection cannot starve the loop.
    for (int round = 0; round < 8 && fd_ >= 0 && reading_; ++round) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            received.append(buf, n);
            receivedTotal += n;
            if (onRead)
                onRead(this);
            continue;
        }
        if (n == 0) {
            eof = true;
            if (onEnd)
                onEnd(this);
        } else if (errno == EAGAIN || errno == EINTR) {
            break;
        } else {
            error = errno;
            eof = true;
        }
        break;
    }
    updateNotifiers();
}

void RawPeer::writeReady()
{
    if (fd_ < 0)
        return;
    if (!connected_) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            error = err;
            eof = true;
            writeNotifier_->setEnabled(false);
            readNotifier_->setEnabled(false);
            return;
        }
        connected_ = true;
    }
    while (unsent() > 0) {
        const ssize_t n = ::send(fd_, out_.constData() + outPos_, size_t(unsent()), MSG_NOSIGNAL);
        if (n > 0) {
            outPos_ += n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            break;
        error = errno;
        outPos_ = out_.size();
        break;
    }
    if (unsent() == 0 && shutdownPending_) {
        shutdownPending_ = false;
        writeShut_ = true;
        ::shutdown(fd_, SHUT_WR);
    }
    updateNotifiers();
}

RawListener::RawListener(int Backlog, bool Accepting, SocketBuffers Buffers) : accepting_(Accepting)
{
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Set before the listen, so that the window offered in the handshake is already sized by them.
    setBuffers(fd_, Buffers);
    sockaddr_in sa = loopback(0);
    bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(fd_, Backlog);
    port_ = boundPort(fd_);
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &RawListener::acceptReady);
    notifier_->setEnabled(accepting_);
}

RawListener::~RawListener()
{
    notifier_.reset();
    peers.clear();
    ::close(fd_);
}

void RawListener::setAccepting(bool On)
{
    accepting_ = On;
    notifier_->setEnabled(On);
}

void RawListener::acceptReady()
{
    for (int round = 0; round < 64 && accepting_; ++round) {
        const int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            break;
        auto peer = std::make_unique<RawPeer>(fd, true);
        if (Echo) {
            peer->onRead = [](RawPeer* p) {
                p->write(p->received);
                p->received.clear();
            };
            peer->onEnd = [](RawPeer* p) { p->shutdownWrite(); };
        }
        peers.push_back(std::move(peer));
    }
}

quint16 refusingPort()
{
    // The descriptor is left open on purpose: the bound socket holds the port for the process.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    return boundPort(fd);
}

quint16 freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    const quint16 port = boundPort(fd);
    ::close(fd);
    return port;
}

namespace {

// Runs one round of the event loop, sleeping until an event comes. A ticking timer keeps the wait
// from blocking for ever when no other event comes. The form with a time limit would not sleep:
// it returns at once when nothing is pending, and the wait would spin a core.
void runOnce(QTimer& tick)
{
    if (!tick.isActive())
        tick.start(10);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

bool waitFor(const std::function<bool()>& Done, int TimeoutMs)
{
    QDeadlineTimer deadline(TimeoutMs);
    QTimer tick;
    while (!Done()) {
        if (deadline.hasExpired())
            return Done();
        runOnce(tick);
    }
    return true;
}

void settle(int Ms)
{
    QDeadlineTimer deadline(Ms);
    QTimer tick;
    while (!deadline.hasExpired())
        runOnce(tick);
}
