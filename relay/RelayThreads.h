#pragma once

#include <QList>

#include <functional>
#include <memory>
#include <vector>

class QObject;
class QThread;

// The relay's threads: a fixed number of threads, each running an event loop of its own and
// named "relay N" (N from 1), on which the listener and the connection pairs live. The window,
// its dialogs and the log view stay on the GUI thread.
//
// The pool knows nothing of sockets. It gives one object living on each thread, the context that
// a queued call or a new object is aimed at, and it posts a call to every thread without waiting
// for any of them, so that the window never waits on traffic. Which thread a pair goes to is the
// listener's choice (the fewest live pairs, see TWSocketServer), since only the listener sees
// every pair arrive and depart; a pool that counted pairs itself would need the listener to tell
// it of each one anyway.
//
// A pool of no threads is allowed: everything then runs on the thread that made the pool, with
// the same queued calls, which tests use to look into pairs from the test's own thread. Rejected:
// Qt's QThreadPool, whose runnables have no event loop and may move between threads, while a
// socket's notifiers and timers must stay on the thread that made them.
class RelayThreads
{
public:
    // Starts Count threads; 0 runs everything on the calling thread.
    explicit RelayThreads(int Count);
    // Stops and joins the threads, if Stop has not done so.
    ~RelayThreads();
    RelayThreads(const RelayThreads&) = delete;
    RelayThreads& operator=(const RelayThreads&) = delete;

    int count() const { return int(threads_.size()); }
    // The context of thread Index (from 0); with no threads of its own, one object on the caller's.
    QObject* context(int Index) const;
    QList<QObject*> contexts() const;
    // Queues Call on every thread (on the own thread too when there are none) and returns.
    template <class F> void postToEach(const F& Call) const
    {
        for (QObject* c : contexts())
            post(c, Call);
    }
    // Asks every thread to leave its event loop once what is queued on it has run, and waits for
    // all of them.
    void stop();

    // One thread per CPU of the process's affinity mask, at most 8.
    static int defaultCount();

private:
    static void post(QObject* Context, std::function<void()> Call);

    std::vector<std::unique_ptr<QThread>> threads_;
    std::vector<std::unique_ptr<QObject>> contexts_;
};
