#include "HostLookup.h"

#include <QHostAddress>
#include <QHostInfo>

#include <utility>

HostLookup::~HostLookup()
{
    cancel();
}

void HostLookup::start(const QString& name, QObject* context, Done done)
{
    cancel();
    done_ = std::move(done);
    id_ = QHostInfo::lookupHost(name, context, [this](const QHostInfo& info) { finished(info); });
}

void HostLookup::cancel()
{
    if (id_ >= 0)
        QHostInfo::abortHostLookup(id_);
    id_ = -1;
    done_ = nullptr;
}

void HostLookup::finished(const QHostInfo& info)
{
    // The result of a lookup that was cancelled or replaced may still arrive; it is stale.
    if (info.lookupId() != id_)
        return;
    id_ = -1;
    Done done = std::exchange(done_, nullptr);
    std::optional<QString> address;
    for (const QHostAddress& candidate : info.addresses()) {
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
            address = candidate.toString();
            break;
        }
    }
    QString error;
    if (!address)
        error = info.error() == QHostInfo::NoError
                    ? QStringLiteral("The host name has no IPv4 address")
                    : info.errorString();
    if (done)
        done(address, error);
}
