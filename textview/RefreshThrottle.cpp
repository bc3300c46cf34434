#include "RefreshThrottle.h"

#include <algorithm>

RefreshThrottle::RefreshThrottle(std::function<void()> Refresh) : refresh_(std::move(Refresh))
{
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { refresh_(); });
}

void RefreshThrottle::schedule()
{
    // A pending refresh will show this change too; restarting it would let a steady stream of
    // pieces postpone the refresh for ever.
    if (timer_.isActive())
        return;
    const qint64 since = since_.isValid() ? since_.elapsed() : kIntervalMs;
    timer_.start(int(std::clamp<qint64>(kIntervalMs - since, 0, kIntervalMs)));
}

void RefreshThrottle::refreshed()
{
    timer_.stop();
    since_.start();
}
