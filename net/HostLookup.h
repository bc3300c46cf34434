#pragma once

#include <QString>

#include <functional>
#include <optional>

class QHostInfo;
class QObject;

// One asynchronous lookup of a host name's first IPv4 address at a time, with its result
// delivered on the thread of a context object. Starting a new lookup or destroying this object
// cancels the running one, and a cancelled lookup never reports.
class HostLookup
{
public:
    // The first IPv4 address in dotted decimal, or nothing when the name has none; error is then
    // the system's description of the failure.
    using Done = std::function<void(const std::optional<QString>& address, const QString& error)>;

    HostLookup() = default;
    ~HostLookup();
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    void start(const QString& name, QObject* context, Done done);
    void cancel();
    bool isRunning() const { return id_ >= 0; }

private:
    void finished(const QHostInfo& info);

    int id_ = -1;
    Done done_;
};
