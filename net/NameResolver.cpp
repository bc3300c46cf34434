#include "NameResolver.h"

#include <QHostInfo>

#include <mutex>

namespace {

// Why a lookup gave no address, for the log. Qt words "Host not found" in the user's language
// when its translation is installed, and the log reads the same in every language, so that case
// is worded here; any other failure keeps the system's own text.
QString failureText(const QHostInfo& Info)
{
    if (!Info.addresses().isEmpty())
        return QString();
    switch (Info.error()) {
    case QHostInfo::NoError:
        return QStringLiteral("The host name has no address");
    case QHostInfo::HostNotFound:
        return QStringLiteral("Host not found");
    case QHostInfo::UnknownError:
        break;
    }
    return Info.errorString();
}

// The system's lookup through Qt's own lookup threads, which deliver on the context's thread.
class SystemNameResolver final : public NameResolver
{
public:
    int start(const QString& Name, QObject* Context, Done Finished) override
    {
        return QHostInfo::lookupHost(Name, Context,
                                     [finished = std::move(Finished)](const QHostInfo& info) {
                                         finished(info.addresses(), failureText(info));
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
