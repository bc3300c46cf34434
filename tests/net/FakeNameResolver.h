#pragma once

#include "NameResolver.h"

#include <QHash>
#include <QHostAddress>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <memory>

// A resolver of fixed names for tests: each name gives the addresses it was set to, in that
// order, from the event loop of the asking thread; an unknown name fails as the system's lookup
// does. Installed for its own life, so that no test ever asks the system's files.
class FakeNameResolver final : public NameResolver
{
public:
    void set(const QString& Name, const QList<QHostAddress>& Addresses)
    {
        QMutexLocker locker(&lock_);
        names_.insert(Name, Addresses);
    }
    QStringList asked() const
    {
        QMutexLocker locker(&lock_);
        return asked_;
    }

    int start(const QString& Name, QObject* Context, Done Finished) override
    {
        QMutexLocker locker(&lock_);
        const int id = ++last_;
        asked_.append(Name);
        const bool known = names_.contains(Name);
        const QList<QHostAddress> addresses = names_.value(Name);
        QPointer<QObject> context(Context);
        QMetaObject::invokeMethod(
            Context,
            [this, id, known, addresses, finished = std::move(Finished)] {
                {
                    QMutexLocker inner(&lock_);
                    if (cancelled_.remove(id))
                        return;
                }
                finished(addresses, known ? QString() : QStringLiteral("Host not found"));
            },
            Qt::QueuedConnection);
        return id;
    }
    void cancel(int Id) override
    {
        QMutexLocker locker(&lock_);
        cancelled_.insert(Id);
    }

private:
    mutable QMutex lock_;
    QHash<QString, QList<QHostAddress>> names_;
    QStringList asked_;
    QSet<int> cancelled_;
    int last_ = 0;
};

// Installs a FakeNameResolver for the life of this object.
class InstalledFakeResolver
{
public:
    InstalledFakeResolver() : resolver_(std::make_shared<FakeNameResolver>())
    {
        SetNameResolver(resolver_);
    }
    ~InstalledFakeResolver() { SetNameResolver(nullptr); }
    FakeNameResolver& operator*() const { return *resolver_; }
    FakeNameResolver* operator->() const { return resolver_.get(); }

private:
    std::shared_ptr<FakeNameResolver> resolver_;
};
