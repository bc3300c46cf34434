#pragma once

#include "TextPosition.h"

#include <QtGlobal>

#include <deque>

class LogStore;

// Which entries of the log belong to one pair: the index a filtered view maps its rows through.
//
// Design. The index keeps, for each block of the store's index (EntryIndex::kBlockEntries
// entries) that holds at least one entry of the pair, a 128-bit mask of those entries and the
// number, first line and first character of its first one in the filtered text: 48 bytes per
// block with a match, whatever the pair's share of the block. A pair of 100,000 entries scattered
// over a log of 100 million takes at most 100,000 blocks (under 5 MiB), and a pair that has nearly
// every entry of that log takes one record per block, 781,250 of them (under 40 MiB), about as
// much as the store keeps in memory for its own block summaries. The rejected alternatives: a
// sorted array of entry numbers (8 bytes per entry of the pair, 800 MB for that pair of most of a
// 100-million-entry log), runs of consecutive numbers (as bad when two pairs alternate, one run
// per entry) and a bitmap over the whole log (bounded too, but most of it zeros for a short pair,
// and the text positions would still need summaries of their own).
//
// The store is read on the thread that reads it anyway (the window's), in steps that the caller
// bounds in time, because the store has one reader without locks: its read caches and the staging
// buffers of entries not yet written belong to that thread. A worker of its own was rejected:
// it would need a second reader of the index file with caches of its own, a lock or a publication
// of the index to the window, and the records not yet written are only in the reader's buffers.
// A step reads one index block (4 KiB) at a time and checks its time after each, so the longest
// stall is the budget plus one cold block read.
//
// The search starts where the user looks: the newest entries by default (the view follows the
// tail), going backward to the first entry, or the first entry when asked, going forward. Entries
// that arrive later are taken forward from where the search began. Records found backward get
// positions below those found so far, so a block's numbers never change once written: positions
// in the filtered text are a record's numbers minus those of the front (the first found), and
// only the front moves. The caller learns of that through epoch(), which grows with every change
// that moves text that was shown.
class PairFilter
{
public:
    // Where one entry of the pair stands: its number in the store, its number in the filtered
    // text, and its first line and character there.
    struct Place
    {
        qsizetype entry = -1;
        qsizetype filtered = 0;
        qint64 firstLine = 0;
        qint64 firstChar = 0;
    };

    explicit PairFilter(const LogStore& Store) : store_(Store) {}

    // Starts looking for the entries of Pair, from the newest back or from the first on.
    void start(quint32 Pair, bool FromFirst = false);
    quint32 pair() const { return pair_; }
    // Looks for about BudgetNs nanoseconds; true when every entry the store shows has been looked
    // at. A store that was cleared is followed: its entries are found anew.
    bool step(qint64 BudgetNs);
    bool complete() const;
    // The share of the store's entries looked at, 0 to 1.
    double progress() const;
    quint64 epoch() const { return epoch_; }

    qsizetype entryCount() const { return qsizetype(back_.entry - front_.entry); }
    qint64 lineCount() const { return back_.line - front_.line; }
    qint64 textLength() const { return back_.chars - front_.chars; }
    qint64 maxLineLength() const { return maxLineLength_; }
    // The lines and characters found above the entries the search began with: what a view
    // adds to the positions it shows when the front moves.
    qint64 linesFoundAbove() const { return -front_.line; }
    qint64 charsFoundAbove() const { return -front_.chars; }
    // Whether the store was cleared since the filter last looked: the next step starts anew.
    bool stale() const;

    // The place of the filtered entry I, 0 <= I < entryCount().
    Place entryAt(qsizetype I) const;
    // The entry that holds the filtered line Line (or character Offset), within the text.
    Place entryOfLine(qint64 Line) const;
    Place entryOfChar(qint64 Offset) const;
    // The first entry of the pair at store entry Entry or after it; entryCount() when none.
    qsizetype filteredAtOrAfter(qsizetype Entry) const;
    // The place that follows P (P must not be the last).
    Place next(const Place& P) const;
    // The memory the index takes.
    qint64 memoryBytes() const;

private:
    struct Counts
    {
        qint64 entry = 0;
        qint64 line = 0;
        qint64 chars = 0;
    };
    struct Hit
    {
        qint64 block = 0;
        quint64 mask[2] = {0, 0};
        Counts first; // the block's first entry of the pair, in the index's own numbers
    };

    void reset();
    void scanForward(qsizetype to);
    bool scanBackwardBlock();
    Place placeIn(size_t hit, int bit, const Counts& at) const;
    template <class Key> Place find(qint64 value, Key key) const;

    const LogStore& store_;
    quint32 pair_ = 0;
    quint64 generation_ = 0;
    quint64 epoch_ = 0;
    std::deque<Hit> hits_;
    Counts front_;
    Counts back_;
    qint64 maxLineLength_ = 0;
    qsizetype backwardBlock_ = 0; // blocks below this one are still to be looked at
    qsizetype forwardEntry_ = 0;  // entries from this one on are still to be looked at
    qsizetype firstForwardBlock_ = 0;
};
