#pragma once

#include "PrefixSumTree.h"
#include "TextPosition.h"

#include <QCache>
#include <QtGlobal>

#include <unordered_map>
#include <vector>

class LogLines;
struct EntryLayout;

// One screen row: a piece of a line, from its column Start, Length characters long.
struct RowRef
{
    LineIndex line;
    Column start;
    qint64 length = 0;
};

// Maps between screen rows and text lines, with or without word wrap.
//
// Without wrap a row is a line. With wrap on a grid of C columns, each line breaks into rows at
// word boundaries (WordWrap.h), so how many rows a line takes depends on its characters and is
// only known once they are read. Reading the whole log on every resize is what made a resize cost
// time in proportion to the log, so rows are laid out lazily, entry by entry, only where a lookup
// reaches. A block of the store's index (EntryIndex::kBlockEntries entries) that no lookup has
// reached counts with an estimate made from the index summaries alone: the rows before block b
// are L + max(0, X / C - L / 2) + b for its first line L and the X characters (line breaks aside)
// before it, which needs no read, grows with b and by at least one per block. A block that a
// lookup reaches is opened: each of its entries then counts with its own estimate from its record
// (or its exact count, when every line fits into a row) until it is laid out from its lines. The
// difference between an opened block's count and its block estimate is kept in a PrefixSumTree,
// so the first row of any block is the estimate plus a prefix sum, and a row is found by a binary
// search over the blocks and a walk over at most one block's entries. A resize or a wrap toggle
// therefore forgets only what was opened so far and reads nothing, and the scroll bar follows
// the estimate until the user has seen the rest.
//
// Opening a block or laying out an entry never moves the rows before it, so a lookup that lays
// out the rows of the view from its top down keeps the top row where it was; only the rows after
// it and the total change, which is what the scroll bar shows as the estimate becomes exact. A
// block whose entries have all been laid out keeps only its count; its table goes to a cache and
// is laid out again if it was dropped. The tables of recently used entries and lines are cached
// the same way.
//
// Lines longer than kWordWrapLimit (the relay's chunks are far shorter) wrap at row ends, so that
// a row inside a single line of hundreds of MiB is found by arithmetic instead of a pass over it.
//
// The rejected alternatives: laying out every line on a resize (the cost this replaces), a row
// count per entry for the whole log (8 bytes per entry, more than the index itself keeps in
// memory), laying out a whole block of entries where a lookup reaches (tried first: with 64 KiB
// entries a block is 8 MiB of text, and switching wrap on took tens of milliseconds), and the row
// count as ceil(n / C) (cheap, but it cuts words and hex pairs apart).
//
// The text always ends with a line break, so there is one more row than the lines take: the empty
// row after the last break, where the end of the text is.
class RowIndex
{
public:
    static constexpr qint64 kWordWrapLimit = qint64(1) << 20;

    // Columns 0 means no wrap.
    void setColumns(qint64 columns);
    qint64 columns() const { return columns_; }

    qint64 rowCount(const LogLines& store) const;
    RowRef row(const LogLines& store, qint64 row) const;
    // The row that shows Offset and the column within that row. A position where a wrapped line
    // continues on the next row is the start of that row, or with AtRowEnd the end of the row
    // before it (where End and a click past a row's end leave the caret).
    qint64 rowOf(const LogLines& store, CharOffset offset, qint64* columnInRow = nullptr,
                 bool atRowEnd = false) const;

    // Looks up every row from First on for Count rows, so that those rows are laid out and a
    // position among them maps to the row that shows it. The view calls it before it paints.
    void layOutRows(const LogLines& store, qint64 first, qint64 count) const;

private:
    // The rows of each entry of a block that has been opened: laid out, or an estimate.
    struct Block
    {
        std::vector<qint64> rows;
        std::vector<bool> exact;
        int exactCount = 0;
    };
    // The count of an opened block as it stands in deltas_.
    struct Counted
    {
        qint64 rows = 0;
        qint64 delta = 0;      // rows minus the block's estimate
        bool complete = false; // every entry of a full block laid out
    };

    void sync(const LogLines& store) const;
    void reset() const;
    qint64 estimateBefore(const LogLines& store, qsizetype block) const;
    qint64 blockFirstRow(const LogLines& store, qsizetype block) const;
    // The entries of Block, opened if it was not, with its local entry Lay laid out if that is
    // not -1. Valid until the next call.
    const Block& openBlock(const LogLines& store, qsizetype block, int lay = -1) const;
    void countBlock(const LogLines& store, qsizetype block, const Block& entries) const;

    qint64 lineRows(const LogLines& store, LineIndex line, qint64 length) const;
    qint64 lineRowStart(const LogLines& store, LineIndex line, qint64 length, qint64 sub) const;
    qint64 lineRowOf(const LogLines& store, LineIndex line, qint64 length, qint64 column,
                     bool atRowEnd) const;
    const std::vector<qint64>& lineStarts(const LogLines& store, LineIndex line,
                                          qint64 length) const;
    bool entryFits(const EntryLayout& layout) const;
    qint64 entryRows(const LogLines& store, qsizetype entry, const EntryLayout& layout,
                     qint64 firstLine) const;
    qint64 rowsBeforeLine(const LogLines& store, qsizetype entry, const EntryLayout& layout,
                          qint64 firstLine, qint64 localLine) const;
    qint64 lineOfLocalRow(const LogLines& store, qsizetype entry, const EntryLayout& layout,
                          qint64 firstLine, qint64 localRow) const;
    const std::vector<qint64>& entryLineRows(const LogLines& store, qsizetype entry,
                                             const EntryLayout& layout, qint64 firstLine) const;

    qint64 columns_ = 0;
    mutable bool valid_ = false;
    mutable quint64 generation_ = 0;
    mutable qsizetype syncedEntries_ = 0;
    mutable PrefixSumTree deltas_;
    mutable std::unordered_map<qint64, Counted> counted_;
    // Opened blocks with entries still estimated (or the last, still growing): the estimates are
    // part of the row numbering and must stay as they are until laid out.
    mutable std::unordered_map<qint64, Block> open_;
    // Complete blocks, per line of an entry, and the row starts of a line; rebuilt when dropped.
    mutable QCache<qint64, Block> complete_{1 << 17};
    mutable QCache<qint64, std::vector<qint64>> entryRows_{1 << 18};
    mutable QCache<qint64, std::vector<qint64>> lineStarts_{1 << 18};
    mutable std::vector<QChar> text_;
    // Tables too large for their cache, held until the next one.
    mutable Block spareBlock_;
    mutable std::vector<qint64> spareEntry_;
    mutable std::vector<qint64> spareLine_;
};
