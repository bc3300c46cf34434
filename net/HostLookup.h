#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class NameResolver;
class QObject;

// One asynchronous lookup of a host name's addresses at a time, through the current
// NameResolver, with its result delivered on the thread of a context object. Starting a new
// lookup or destroying this object cancels the running one, and a cancelled lookup never reports.
class HostLookup
{
public:
    // Every address of the name, in the resolver's order, or none; error is then the reason.
    using Done = std::function<void(const QList<QHostAddress>& addresses, const QString& error)>;

    HostLookup() = default;
    ~HostLookup();
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    void start(const QString& name, QObject* context, Done done);
    void cancel();
    bool isRunning() const { return running_; }

private:
    std::shared_ptr<NameResolver> resolver_;
    int id_ = -1;
    // Counts lookups, so that a report of one that was cancelled or replaced is known as stale.
    quint64 generation_ = 0;
    bool running_ = false;
    Done done_;
};
