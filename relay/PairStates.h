#pragma once

#include "TColor.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <vector>

// What one connection pair shows of itself to the Connections window: its number, colour,
// addresses, TLS, state, the bytes it handed on each way, and when it started and ended.
//
// The pair writes its record on its relay thread and the window reads it on the GUI thread. The
// numbers that change with the traffic (the byte counts) and the state are atomics, written with
// relaxed stores by the one thread that owns the pair; the texts, which change a few times in a
// pair's life, sit behind a mutex of the record's own, held only to copy a string and never while
// anything is sent. Every change other than the byte counts raises the record's version, so that
// the window repaints a row only when something in it moved. A record is of fixed size whatever
// the traffic: nothing in it grows with the bytes.
class PairRecord
{
public:
    enum class State : quint8
    {
        Connecting,
        Open,
        // The local peer has ended its stream, and the end has been handed on; the remote one
        // still sends.
        HalfClosedLocal,
        HalfClosedRemote,
        // The user asked for a close: both ways drain, then the pair ends.
        Closing,
        Closed,
        Failed,
        ClosedByUser,
        ResetByUser,
    };

    // Changes is the store's counter, raised with the record's version at every change.
    PairRecord(quint64 Sequence, quint32 Number, qint64 StartMs,
               std::shared_ptr<std::atomic<quint64>> Changes);

    quint64 Sequence() const { return sequence_; }
    quint32 Number() const { return number_; }
    // Milliseconds since the epoch.
    qint64 StartMs() const { return startMs_; }
    // 0 while the pair lives.
    qint64 EndMs() const { return endMs_.load(std::memory_order_acquire); }
    bool Ended() const { return EndMs() != 0; }
    // Taken out of the store and counted in its folded row.
    bool Folded() const { return folded_.load(std::memory_order_acquire); }

    TColor Color() const { return color_.load(std::memory_order_relaxed); }
    State CurrentState() const { return State(state_.load(std::memory_order_relaxed)); }
    quint32 Version() const { return version_.load(std::memory_order_acquire); }
    QString LocalAddress() const;
    QString RemoteAddress() const;
    QString TlsText() const;

    // Bytes handed from the local peer to the remote one, and back.
    std::atomic<qint64> ToRemote{0};
    std::atomic<qint64> ToLocal{0};

    // Written by the pair's own thread only.
    void SetColor(TColor Color);
    void SetState(State Value);
    void SetLocalAddress(const QString& Text);
    void SetRemoteAddress(const QString& Text);
    void SetTlsText(const QString& Text);

    static QString StateText(State Value);

private:
    friend class PairStates;
    void changed()
    {
        version_.fetch_add(1, std::memory_order_release);
        changes_->fetch_add(1, std::memory_order_release);
    }

    const quint64 sequence_;
    const quint32 number_;
    const qint64 startMs_;
    const std::shared_ptr<std::atomic<quint64>> changes_;
    std::atomic<qint64> endMs_{0};
    std::atomic<bool> folded_{false};
    std::atomic<TColor> color_{0};
    std::atomic<quint8> state_{quint8(State::Connecting)};
    std::atomic<quint32> version_{0};
    mutable QMutex textLock_;
    QString local_;
    QString remote_;
    QString tls_;
};

// The records of every live pair and of the most recent ended ones, in the order the pairs were
// made. Beyond the bound on ended pairs the oldest ended ones are folded: their count and bytes
// join one total and their records are let go, so that a relay that has carried millions of
// connections holds no more than the bound.
//
// The store's mutex is taken by a relay thread when a pair is made and when it ends, and by the
// GUI thread when it looks for new records or the folded total; never per chunk and never while a
// socket is written, so the window cannot slow the traffic. The records are reached by shared
// pointers: the pair keeps its own while it lives, the window's model keeps those it shows, and
// a folded record goes when the last of them lets go. Posting snapshots of the whole table to
// the window was rejected: a relay with thousands of pairs would copy the table at every change,
// while here a change costs one atomic store and the window reads only the rows it repaints.
class PairStates
{
public:
    static constexpr int kDefaultEndedBound = 10000;
    explicit PairStates(int EndedBound = kDefaultEndedBound);

    // On the pair's thread, at the accept.
    std::shared_ptr<PairRecord> Open(quint32 Number);
    // On the pair's thread, once: the pair has ended in its final state.
    void End(const std::shared_ptr<PairRecord>& Record, PairRecord::State Final);

    struct Folded
    {
        qint64 Pairs = 0;
        qint64 Bytes = 0;
    };
    Folded FoldedSoFar() const;
    // The records made after Sequence (0: all that are kept), oldest first.
    std::vector<std::shared_ptr<PairRecord>> After(quint64 Sequence) const;
    // Grows whenever a record is added, changes state or text, or is folded (the byte counts
    // aside, which would make it a word every thread writes at every chunk); a reader that saw
    // the same value last time and shows no live pair has nothing to repaint.
    quint64 Changes() const { return changes_->load(std::memory_order_acquire); }

    int EndedBound() const { return endedBound_; }
    qsizetype KeptCount() const;

private:
    const int endedBound_;
    mutable QMutex lock_;
    quint64 lastSequence_ = 0;
    std::map<quint64, std::shared_ptr<PairRecord>> kept_;
    // The sequences of the kept ended records, in the order they ended.
    std::deque<quint64> endedOrder_;
    Folded folded_;
    // Shared with the records, which may outlive the store in the window's model.
    const std::shared_ptr<std::atomic<quint64>> changes_;
};
