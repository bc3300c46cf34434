#include "NameResolver.h"

#include <QHostInfo>

#include <mutex>

namespace {

// The system's lookup through Qt's own lookup threads, which deliver on the context's thread.
class SystemNameResolver final : public NameResolver
{
public:
    int start(const QString& Name, QObject* Context, Done Finished) override
    {
        return QHostInfo::lookupHost(Name, Context,
                                     [finished = std::move(Finished)](const QHostInfo& info) {
                                         QString error;
                                         if (info.addresses().isEmpty())
                                             error = info.error() == QHostInfo::NoError
                                                         ? QStringLiteral("The host name has no "
                                                                          "address")
                                                         : info.errorString();
                                         finished(info.addresses(), error);
                                     });
    }
    void cancel(int Id) override { QHostInfo::abortHostLookup(Id); }
};

std::mutex resolverLock;

std::shared_ptr<NameResolver>& installed()
{
    static std::shared_ptr<NameResolver> resolver;
    return resolver;
}

std::shared_ptr<NameResolver> systemResolver()
{
    static const std::shared_ptr<NameResolver> system = std::make_shared<SystemNameResolver>();
    return system;
}

} // namespace

std::shared_ptr<NameResolver> CurrentNameResolver()
{
    const std::lock_guard lock(resolverLock);
    if (installed())
        return installed();
    return systemResolver();
}

void SetNameResolver(std::shared_ptr<NameResolver> Resolver)
{
    const std::lock_guard lock(resolverLock);
    installed() = std::move(Resolver);
}
