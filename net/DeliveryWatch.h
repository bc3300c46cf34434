#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>

class QObject;
class QTimer;

// What a connection has handed to the system, how much of it the peer's TCP has acknowledged, and
// the polling of that figure while the socket waits on it: for a reset that must not destroy
// bytes still on the way, for a connection that should close only once its peer has everything,
// or for a failure that no read would report (the peer has ended its stream, or reading is
// paused).
//
// The system tells of acknowledgements through no event, so the figure is asked for on a timer:
// often while it moves, less and less often while it stands still, so that a long wait costs
// little. One timer for all sockets was rejected: each watch would still need its own bounds and
// times, and a socket that is deleted would have to leave a shared list first.
class DeliveryWatch
{
public:
    // Tick is called on every turn of the timer; the watch is not armed again unless the tick
    // asks for it with watch().
    DeliveryWatch(QObject* Context, std::function<void()> Tick);
    ~DeliveryWatch();
    DeliveryWatch(const DeliveryWatch&) = delete;
    DeliveryWatch& operator=(const DeliveryWatch&) = delete;

    // A new connection on Fd (or one still being made, -1): the counts start from zero, and what
    // the system counts already (the connect's SYN) is left out.
    void begin(int Fd);
    void handed(qint64 Count) { handed_ += Count; }
    qint64 handedBytes() const { return handed_; }

    struct Figure
    {
        // False when the system gives no count of acknowledged bytes.
        bool known = false;
        // Of the bytes handed to the system.
        qint64 acknowledged = 0;
        qint64 unacknowledged = 0;
        // The connection has been closed under us (a reset, a failure, or its very end).
        bool closed = false;
    };
    Figure figure(int Fd) const;

    // Notes the figure of this turn: whether anything moved since the last one.
    void note(const Figure& Now);
    // Starts the time without progress anew, as if a byte had just been taken.
    void restartIdle();
    // How long nothing has been handed to the system nor acknowledged by the peer.
    std::chrono::milliseconds idleFor() const;

    // Arms the timer for the next tick, unless it is armed already.
    void watch();
    void stop();

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kShortest{5};
    static constexpr std::chrono::milliseconds kLongest{200};

    QObject* context_;
    std::function<void()> tick_;
    QTimer* timer_ = nullptr;
    std::chrono::milliseconds interval_ = kShortest;
    qint64 handed_ = 0;
    qint64 base_ = 0;
    qint64 lastHanded_ = -1;
    qint64 lastAcknowledged_ = -1;
    Clock::time_point lastMove_ = Clock::now();
};
