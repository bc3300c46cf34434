#include "RelayThreads.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <sched.h>

namespace {

// More threads than this gain nothing for a relay: the log, which every thread writes, takes
// entries in one order.
constexpr int kMostByDefault = 8;

} // namespace

RelayThreads::RelayThreads(int Count)
{
    if (Count <= 0) {
        contexts_.push_back(std::make_unique<QObject>());
        return;
    }
    for (int i = 0; i < Count; ++i) {
        auto thread = std::make_unique<QThread>();
        // Linux keeps 15 bytes of a thread's name; Qt hands the object name to the system.
        thread->setObjectName(QStringLiteral("relay %1").arg(i + 1));
        auto context = std::make_unique<QObject>();
        context->moveToThread(thread.get());
        thread->start();
        threads_.push_back(std::move(thread));
        contexts_.push_back(std::move(context));
    }
}

RelayThreads::~RelayThreads()
{
    stop();
    // A context outlives its thread's loop; with the thread joined it may go from here.
    contexts_.clear();
}

QObject* RelayThreads::context(int Index) const
{
    return contexts_.at(size_t(Index)).get();
}

QList<QObject*> RelayThreads::contexts() const
{
    QList<QObject*> all;
    for (const auto& c : contexts_)
        all.append(c.get());
    return all;
}

void RelayThreads::post(QObject* Context, std::function<void()> Call)
{
    QMetaObject::invokeMethod(Context, std::move(Call), Qt::QueuedConnection);
}

void RelayThreads::stop()
{
    // The quit is queued behind what was posted before, so those calls still run.
    for (size_t i = 0; i < threads_.size(); ++i) {
        QThread* thread = threads_[i].get();
        post(contexts_[i].get(), [thread] { thread->quit(); });
    }
    for (const auto& thread : threads_)
        thread->wait();
}

int RelayThreads::defaultCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int cpus = 0;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        cpus = CPU_COUNT(&set);
    if (cpus <= 0)
        cpus = QThread::idealThreadCount();
    return std::clamp(cpus, 1, kMostByDefault);
}
