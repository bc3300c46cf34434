#pragma once

#include "FaultSettings.h"

#include <QByteArray>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>

// The faults of one direction of a pair: the delay line its chunks wait in, the budget its reads
// keep to, and the stall that stops its reads. The direction asks it at each chunk and is called
// back from the event loop when a delayed chunk is due or the budget has refilled; nothing here
// sleeps, so the relay thread goes on carrying the other pairs meanwhile.
//
// The delay line is a queue of chunks with the time each is due, the earliest first; a single
// timer waits for the head. A timer per chunk was rejected: a fast source queues thousands of
// chunks, and every one would be a timer of the event loop. The due times never go backwards, so
// that a delay shortened on a live pair cannot make a later chunk overtake an earlier one.
//
// The budget is a bucket that fills at the rate up to a tenth of a second's worth (one byte at
// the least): a read takes at most what is in it, and once it is empty the source stays paused
// until it is full again. A read of a whole line-mode burst can overdraw it; the debt is paid by
// a longer wait, so the rate holds over time.
class DirectionFaults
{
public:
    using Clock = std::chrono::steady_clock;

    DirectionFaults();

    // A delayed chunk is due: it is logged and sent now.
    std::function<void(QByteArray Chunk)> OnDue;
    // The budget has refilled, or a stall was released: the source may be read again.
    std::function<void()> OnReadable;

    // Takes the settings of this direction; the delay and rate hold for the chunks from now on.
    void Apply(const FaultSettings::Way& Way);
    const FaultSettings::Way& Settings() const { return way_; }

    // Whether chunks go through the delay line: a delay is set, or chunks are still waiting in it
    // (they keep their order when the delay is shortened or removed).
    bool Delays() const { return way_.delayMs > 0 || !line_.empty(); }
    void Delay(QByteArray Chunk);
    qint64 DelayedBytes() const { return delayedBytes_; }
    // Lets go of every waiting chunk (the sink is gone) and gives their number of bytes.
    qint64 DropDelayed();

    // The source handed on Bytes: they are taken from the budget.
    void Spent(qint64 Bytes);
    // The most the next read may take: 0 for no bound.
    qint64 ReadLimit();
    // Whether the source must not be read now: it is stalled, or the budget is empty.
    bool HoldsReading() const { return way_.stall || waitingForBudget_; }

private:
    void refill(Clock::time_point now);
    qint64 capacity() const;
    void deliverDue();
    void startDueTimer(Clock::time_point now);
    void budgetTick();

    FaultSettings::Way way_;
    struct Waiting
    {
        Clock::time_point due;
        QByteArray chunk;
    };
    std::deque<Waiting> line_;
    qint64 delayedBytes_ = 0;
    QTimer dueTimer_;

    double budget_ = 0;
    Clock::time_point refilledAt_;
    bool waitingForBudget_ = false;
    QTimer budgetTimer_;
};
