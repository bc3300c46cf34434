#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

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
// echo service does. A listener that does not accept keeps connections waiting.
class RawListener : public QObject
{
    Q_OBJECT

public:
    explicit RawListener(int Backlog = 16, bool Accepting = true);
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

// A port on 127.0.0.1 with nothing listening on it, so that a connect there is refused.
quint16 refusingPort();
// A port that is free on every local address at the moment of the call.
quint16 freePort();
// Runs the event loop until Done returns true or TimeoutMs has passed; returns Done's last value.
bool waitFor(const std::function<bool()>& Done, int TimeoutMs = 10000);
// Runs the event loop for Ms milliseconds, for checks that something does not happen.
void settle(int Ms = 150);
