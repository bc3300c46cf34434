#include "HostLookup.h"

#include "NameResolver.h"

#include <utility>

HostLookup::~HostLookup()
{
    cancel();
}

void HostLookup::start(const QString& name, QObject* context, Done done)
{
    cancel();
    done_ = std::move(done);
    running_ = true;
    resolver_ = CurrentNameResolver();
    const quint64 generation = generation_;
    id_ = resolver_->start(
        name, context,
        [this, generation](const QList<QHostAddress>& addresses, const QString& error) {
            // The result of a lookup that was cancelled or replaced may still
            // arrive; it is stale.
            if (generation != generation_ || !running_)
                return;
            running_ = false;
            Done finished = std::exchange(done_, nullptr);
            if (finished)
                finished(addresses, error);
        });
}

void HostLookup::cancel()
{
    ++generation_;
    if (running_ && resolver_)
        resolver_->cancel(id_);
    running_ = false;
    id_ = -1;
    done_ = nullptr;
}
