#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

// Fixed sizes, in bytes, for the kernel buffers of a test's socket; 0 leaves a size to the system.
// The system grows a buffer that it sizes itself with the traffic, up to limits that differ from
// machine to machine, so how much a peer that reads nothing takes in before its sender feels it
// is not known. A size set here stays fixed (the system doubles it for its bookkeeping and grows
// it no further), so that a slow peer's side takes in little, and the same on every machine. The
// relay's own sockets are still sized by the system.
struct SocketBuffers
{
    int receiveBytes = 0;
    int sendBytes = 0;
};

// Buffers that a few hundred KiB fill, for peers that are meant to push back on the relay.
inline constexpr SocketBuffers kSmallBuffers{64 * 1024, 64 * 1024};

// A TCP endpoint on a plain non-blocking descriptor, driven by the Qt event loop. The tests use
// it for both peers of the relay because it shows what a QTcpSocket hides: whether a connection
// ended with the end of the stream or with a reset, and it can stop reading to play a slow peer.
class RawPeer : public QObject
{
    Q_OBJECT

public:
    // Connects to ToAddr:Port, optionally from another loopback address, without blocking.
    static std::unique_ptr<RawPeer> connectTo(quint16 Port, const char* FromAddr = nullptr,
                                              const char* ToAddr = "127.0.0.1");
    // Connects to 127.0.0.1:Port with the given buffer sizes, set before the connect so that the
    // window the peer offers is sized by them from the first segment.
    static std::unique_ptr<RawPeer> connectTo(quint16 Port, SocketBuffers Buffers);
    explicit RawPeer(int Fd, bool Connected);
    ~RawPeer() override;

    // Queues Data; it is written as the connection takes it.
    void write(const QByteArray& Data);
    // Sends Data at once, before the call returns; for data that must be in the system before the
    // relay runs again. Data must fit the system's buffer.
    bool writeNow(const QByteArray& Data);
    // Half-closes once the queue has been written.
    void shutdownWrite();
    // Closes at once; with Reset the peer sees a reset instead of the end of the stream.
    void close(bool Reset = false);
    // A paused peer reads nothing, so the system pushes back on the sender.
    void setReading(bool On);

    bool isOpen() const { return fd_ >= 0; }
    bool connected() const { return connected_; }
    qint64 unsent() const { return out_.size() - outPos_; }
    // Bytes received so far and not taken.
    QByteArray received;
    qint64 receivedTotal = 0;
    bool eof = false;
    // Whether the connection was reset by the other end. A reset that follows the end of the
    // stream shows only in the connection's state, so this asks the system each time.
    bool resetSeen() const;
    int error = 0;
    // Called after new bytes have been appended to received; an echo peer writes them back.
    std::function<void(RawPeer*)> onRead;
    // Called once when the other end has ended its stream (not after a reset).
    std::function<void(RawPeer*)> onEnd;

private:
    void readReady();
    void writeReady();
    void updateNotifiers();

    int fd_ = -1;
    bool connected_ = false;
    bool reading_ = true;
    bool shutdownPending_ = false;
    bool writeShut_ = false;
    QByteArray out_;
    qint64 outPos_ = 0;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
};

// A listening socket on 127.0.0.1 that accepts into RawPeer objects. With Echo set, every accepted
// peer sends back what it receives and ends its own stream after the other end has ended, as an
// echo service does. A listener that does not accept keeps connections waiting. Buffer sizes given
// to the listener are taken over by every connection it accepts.
class RawListener : public QObject
{
    Q_OBJECT

public:
    explicit RawListener(int Backlog = 16, bool Accepting = true, SocketBuffers Buffers = {});
    explicit RawListener(SocketBuffers Buffers) : RawListener(16, true, Buffers) {}
    ~RawListener() override;

    quint16 port() const { return port_; }
    void setAccepting(bool On);
    bool Echo = false;
    std::vector<std::unique_ptr<RawPeer>> peers;

private:
    void acceptReady();

    int fd_ = -1;
    quint16 port_ = 0;
    bool accepting_ = true;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// A port on 127.0.0.1 with nothing listening on it, so that a connect there is refused. The port
// stays bound, without a listener, until the process ends: nobody else can start listening on it
// in the meantime, as could happen with a port that was merely free a moment ago.
quint16 refusingPort();
// A port that is free on every local address at the moment of the call.
quint16 freePort();
// The bound of a wait for something that is sure to come. It only ends a test that would otherwise
// hang: a wait returns as soon as its condition holds, so the bound is generous enough for a
// sanitizer build on a loaded two-core machine.
constexpr int kGenerousWaitMs = 60000;
// Runs the event loop until Done returns true or TimeoutMs has passed; returns Done's last value.
bool waitFor(const std::function<bool()>& Done, int TimeoutMs = kGenerousWaitMs);
// Runs the event loop for Ms milliseconds, for checks that something does not happen.
void settle(int Ms = 150);
