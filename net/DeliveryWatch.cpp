#include "DeliveryWatch.h"

#include "SocketApi.h"

#include <QTimer>

#include <algorithm>
#include <utility>

DeliveryWatch::DeliveryWatch(QObject* Context, std::function<void()> Tick)
    : context_(Context), tick_(std::move(Tick))
{
}

// The timer is a child of the context and goes with it; it is only stopped here.
DeliveryWatch::~DeliveryWatch()
{
    stop();
}

void DeliveryWatch::begin(int Fd)
{
    stop();
    handed_ = 0;
    base_ = 0;
    if (Fd >= 0) {
        const SocketApi::Delivery now = SocketApi::delivery(Fd);
        base_ = now.Known ? now.Acknowledged : 0;
    }
    lastHanded_ = -1;
    lastAcknowledged_ = -1;
    restartIdle();
}

DeliveryWatch::Figure DeliveryWatch::figure(int Fd) const
{
    Figure f;
    if (Fd < 0)
        return f;
    const SocketApi::Delivery now = SocketApi::delivery(Fd);
    f.closed = now.Closed;
    f.known = now.Known;
    if (now.Known) {
        // The end of our stream takes a sequence number of its own and is acknowledged like a
        // byte; it is not one of ours.
        f.acknowledged = std::clamp(now.Acknowledged - base_, qint64(0), handed_);
        f.unacknowledged = handed_ - f.acknowledged;
    }
    return f;
}

void DeliveryWatch::note(const Figure& Now)
{
    if (Now.acknowledged != lastAcknowledged_ || handed_ != lastHanded_) {
        lastAcknowledged_ = Now.acknowledged;
        lastHanded_ = handed_;
        restartIdle();
    } else {
        interval_ = std::min(interval_ * 2, kLongest);
    }
}

void DeliveryWatch::restartIdle()
{
    lastMove_ = Clock::now();
    interval_ = kShortest;
}

std::chrono::milliseconds DeliveryWatch::idleFor() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastMove_);
}

void DeliveryWatch::watch()
{
    if (!timer_) {
        timer_ = new QTimer(context_);
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, context_, [this] { tick_(); });
    }
    if (!timer_->isActive())
        timer_->start(interval_);
}

void DeliveryWatch::stop()
{
    if (timer_)
        timer_->stop();
}
