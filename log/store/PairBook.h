#pragma once

#include "EntryOrigin.h"

#include <QHash>
#include <QtGlobal>

#include <deque>
#include <mutex>
#include <vector>

// A stretch of one pair's stream that the relay passed and the log could not keep (it had
// stopped): Bytes bytes in Direction, lost just before entry BeforeEntry. A lost last entry of a
// pair is kept as a stretch with direction End and no bytes, so that readers still see the pair
// end.
struct LostStretch
{
    qsizetype beforeEntry = 0;
    EntryOrigin origin;
    qint64 bytes = 0;
};

// What the log knows of connection pairs beyond their entries: the endpoints of each pair, as
// the relay reports them, and the stretches of their streams that were relayed but not logged.
//
// Design. Entries carry only a pair number and a direction (a few bits of their record), since a
// pair has many entries and one set of addresses; the addresses live here, one small value per
// pair, and a reader that writes a pair out asks for them by number. Lost stretches are rare (the
// log stops only when its disk fails or fills) and are kept in entry order, one per pair and
// direction for each run of entries that a stop swallowed, so a reader merges them into its pass
// over the entries with one cursor. The rejected alternative, a byte position of the stream in
// every record, would make gaps explicit but takes 64 more bits per entry for a case that almost
// never happens. Endpoints of pairs stay across a clear of the log, since the pairs themselves
// live on; the endpoints of ended pairs go with the entries at a clear.
//
// The book is kept beside the store, not in it: the store knows entries and their text, and
// whoever hands it an entry notes the entry here with the store's answer (noteEntry), so that the
// store's surface stays that of its entries.
//
// The relay's threads note endpoints and entries while the window's thread reads the book for an
// export, so every call takes the book's own mutex, for the few steps of one call; lost() hands
// out a copy for the same reason.
class PairBook
{
public:
    void setEndpoints(quint32 Pair, const PairEndpoints& Endpoints);
    // The endpoints of Pair; unknown ones when the relay did not tell them.
    PairEndpoints endpoints(quint32 Pair) const
    {
        const std::lock_guard lock(mutex_);
        return endpoints_.value(Pair);
    }

    // An entry of Origin with Bytes bytes of data was handed to the log: Kept tells whether the
    // store took it, Entries is the number of entries it holds afterwards (a lost entry's
    // stretch lies before the next entry stored). An entry is noted whether it was kept or not.
    void noteEntry(const EntryOrigin& Origin, qint64 Bytes, bool Kept, qsizetype Entries);
    // Bytes of Origin's stream were not logged; BeforeEntry is the number of entries stored then.
    void lose(qsizetype BeforeEntry, const EntryOrigin& Origin, qint64 Bytes);
    std::vector<LostStretch> lost() const
    {
        const std::lock_guard lock(mutex_);
        return lost_;
    }
    // The log has been emptied: forgets the lost stretches, which belonged to entries that are
    // gone, and the endpoints of pairs that have ended, which no entry can name any more. The
    // pairs still open keep theirs, so the book holds the live pairs and those of the log; what
    // they passed before the clear becomes a lost stretch at the start of the emptied log, so
    // that their streams still begin where they began.
    void logCleared();

    // Keeps the endpoints of at most Count ended pairs, the most recent, and forgets older ones as
    // more pairs end; a negative Count keeps them all (the default). A log that keeps no entries
    // (a run without a window) has no entry that could name an ended pair again, and a relay that
    // runs for weeks must not grow by a pair's endpoints per connection; the few kept serve the
    // readers that are still behind, such as a line about the pair's close being written.
    void boundEndedPairs(qsizetype Count);

private:
    // The pair's last entry has come (stored or not).
    void noteEnded(quint32 Pair);
    // Bytes of Origin's stream were handed to the log, whether it keeps them or not.
    void noteBytes(const EntryOrigin& Origin, qint64 Bytes);
    void loseLocked(qsizetype beforeEntry, const EntryOrigin& origin, qint64 bytes);

    mutable std::mutex mutex_;

    QHash<quint32, PairEndpoints> endpoints_;
    std::vector<LostStretch> lost_;
    // The ended pairs in the order they ended, while ended pairs are bounded.
    std::deque<quint32> endedOrder_;
    qsizetype endedBound_ = -1;
    // Where the stretches of the current run of lost entries begin; a run ends with the next
    // stored entry.
    size_t runStart_ = 0;
};
