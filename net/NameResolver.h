#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QObject;

// Where the relay turns the name of a remote host into its addresses. The system's lookup is the
// default; a test installs a resolver of its own, so that names resolving to IPv6 only, to both
// families or to an address that does not answer can be given without the system's files.
//
// Design. One process-wide resolver behind a small interface, taken by each lookup when it
// starts: the lookups run on the relay's threads, so the resolver is shared by them and must be
// safe to call from any thread, and a lookup keeps the resolver it started with alive until it
// ends, so that replacing it meanwhile is safe. Handing a resolver to every socket was rejected:
// the sockets are made deep inside the relay's accept path, which has no business knowing how
// names are looked up.
class NameResolver
{
public:
    // Every address of the name, in the order the resolver gives them, or none and the reason.
    using Done = std::function<void(const QList<QHostAddress>& Addresses, const QString& Error)>;

    virtual ~NameResolver() = default;
    // Starts looking up Name and returns a number for cancel. Done is called exactly once, on the
    // thread of Context and from its event loop, unless the lookup is cancelled or Context is
    // destroyed first.
    virtual int start(const QString& Name, QObject* Context, Done Finished) = 0;
    // After this Done is not called for the lookup; a number that has finished is ignored.
    virtual void cancel(int Id) = 0;
};

// The resolver that new lookups use: the system's unless one was installed.
std::shared_ptr<NameResolver> CurrentNameResolver();
// Installs Resolver for the lookups that start from now on; an empty pointer restores the
// system's. Any thread.
void SetNameResolver(std::shared_ptr<NameResolver> Resolver);
