#pragma once

#include "ByteStream.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QString>

#include <memory>
#include <vector>

class TWSocketClient;

// Ties the relay's log entries to the pair that wrote them, which the log itself cannot do once
// more than eleven pairs share the black of the palette. It wraps the event handlers of every
// pair's two sockets as the pair is accepted, so that it knows which pair is being handled, and
// it takes the entries on their way to the log window (which still receives each of them).
// Pairs are numbered in the order of acceptance. The pairs may live on several threads: the pair
// being handled is known per thread, and what is recorded is under a lock, so each accessor
// returns what has been recorded up to its call.
class PairTracker
{
public:
    struct PairLog
    {
        QString peerAddr;
        qint64 fromLocalBytes = 0;
        qint64 fromRemoteBytes = 0;
        Sha256 fromLocal;
        Sha256 fromRemote;
        QList<QByteArray> otherTitles;
    };

    PairTracker();
    ~PairTracker();
    PairTracker(const PairTracker&) = delete;
    PairTracker& operator=(const PairTracker&) = delete;

    // Wraps the listener's accept handler; call once the listener exists.
    void attach();

    // A pair's log is complete once its "Connection Closed" entry has been counted.
    std::vector<const PairLog*> pairs() const;
    size_t pairCount() const;
    // "From" entries written while no pair's handler was running; there should be none.
    qint64 unattributedFrom() const;
    // Entries by title over the whole run.
    QMap<QByteArray, qint64> titleCounts() const;
    // The most pairs listed at an accept, the new one included: over all threads, and on the
    // busiest relay thread (the same as the first when the relay has no threads of its own).
    int peakLivePairs() const;
    int peakLivePairsOnOneThread() const;

private:
    void record(const QByteArray& Title, const QByteArray& Data);
    void wrapPair(TWSocketClient* Client, int Index);

    mutable QMutex lock_;
    std::vector<std::unique_ptr<PairLog>> pairs_;
    QMap<QByteArray, qint64> titles_;
    qint64 unattributedFrom_ = 0;
    int peakLive_ = 0;
    int peakThreadLive_ = 0;
};
