#include "DirectionFaults.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// The whole milliseconds until Due, rounded up, so that a timer never fires before it.
int msUntil(DirectionFaults::Clock::time_point due, DirectionFaults::Clock::time_point now)
{
    if (due <= now)
        return 0;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    return int(std::min<qint64>(wait, std::numeric_limits<int>::max()));
}

} // namespace

DirectionFaults::DirectionFaults()
{
    // Coarse timers may fire early by a twentieth of their time; a delay is a lower bound.
    dueTimer_.setTimerType(Qt::PreciseTimer);
    dueTimer_.setSingleShot(true);
    QObject::connect(&dueTimer_, &QTimer::timeout, [this] { deliverDue(); });
    budgetTimer_.setTimerType(Qt::PreciseTimer);
    budgetTimer_.setSingleShot(true);
    QObject::connect(&budgetTimer_, &QTimer::timeout, [this] { budgetTick(); });
}

void DirectionFaults::Apply(const FaultSettings::Way& Way)
{
    const bool rateChanged = Way.bytesPerSecond != way_.bytesPerSecond;
    const bool released = (way_.stall && !Way.stall) || (rateChanged && waitingForBudget_);
    way_ = Way;
    if (rateChanged) {
        // A new rate starts with a full bucket of its own, and an old debt is forgiven.
        budgetTimer_.stop();
        waitingForBudget_ = false;
        budget_ = double(capacity());
        refilledAt_ = Clock::now();
    }
    if (released && !HoldsReading() && OnReadable)
        OnReadable();
}

void DirectionFaults::Delay(QByteArray Chunk)
{
    const Clock::time_point now = Clock::now();
    Clock::time_point due = now + std::chrono::milliseconds(way_.delayMs);
    if (!line_.empty())
        due = std::max(due, line_.back().due);
    delayedBytes_ += Chunk.size();
    line_.push_back({due, std::move(Chunk)});
    if (!dueTimer_.isActive())
        startDueTimer(now);
}

qint64 DirectionFaults::DropDelayed()
{
    dueTimer_.stop();
    line_.clear();
    return std::exchange(delayedBytes_, 0);
}

void DirectionFaults::startDueTimer(Clock::time_point now)
{
    if (!line_.empty())
        dueTimer_.start(msUntil(line_.front().due, now));
}

void DirectionFaults::deliverDue()
{
    // The head is taken off before it is handed on: the send may end the sink, which drops the
    // rest of the line.
    while (!line_.empty() && line_.front().due <= Clock::now()) {
        QByteArray chunk = std::move(line_.front().chunk);
        line_.pop_front();
        delayedBytes_ -= chunk.size();
        if (OnDue)
            OnDue(std::move(chunk));
    }
    if (!dueTimer_.isActive())
        startDueTimer(Clock::now());
}

qint64 DirectionFaults::capacity() const
{
    return std::max<qint64>(1, way_.bytesPerSecond / 10);
}

void DirectionFaults::refill(Clock::time_point now)
{
    if (way_.bytesPerSecond <= 0)
        return;
    const double seconds = std::chrono::duration<double>(now - refilledAt_).count();
    budget_ = std::min(double(capacity()), budget_ + seconds * double(way_.bytesPerSecond));
    refilledAt_ = now;
}

void DirectionFaults::Spent(qint64 Bytes)
{
    if (way_.bytesPerSecond <= 0)
        return;
    const Clock::time_point now = Clock::now();
    refill(now);
    budget_ -= double(Bytes);
    if (budget_ >= 1.0)
        return;
    // The source waits until the bucket is full again, so that it reads in chunks of a tenth of
    // a second rather than in crumbs.
    waitingForBudget_ = true;
    const double missing = double(capacity()) - budget_;
    const auto wait = std::chrono::duration<double>(missing / double(way_.bytesPerSecond));
    budgetTimer_.start(msUntil(now + std::chrono::ceil<std::chrono::microseconds>(wait), now));
}

void DirectionFaults::budgetTick()
{
    const Clock::time_point now = Clock::now();
    refill(now);
    if (budget_ < double(capacity()) - 0.5 && way_.bytesPerSecond > 0) {
        const double missing = double(capacity()) - budget_;
        const auto wait = std::chrono::duration<double>(missing / double(way_.bytesPerSecond));
        budgetTimer_.start(
            std::max(1, msUntil(now + std::chrono::ceil<std::chrono::microseconds>(wait), now)));
        return;
    }
    waitingForBudget_ = false;
    if (!HoldsReading() && OnReadable)
        OnReadable();
}

qint64 DirectionFaults::ReadLimit()
{
    if (way_.bytesPerSecond <= 0)
        return 0;
    refill(Clock::now());
    return std::max<qint64>(1, qint64(budget_));
}
