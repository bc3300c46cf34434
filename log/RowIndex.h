#pragma once

#include "SegmentedVector.h"
#include "TextPosition.h"

#include <QtGlobal>

class LogStore;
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
// Without wrap a row is a line. With wrap on a grid of C columns, a line of n characters takes
// ceil(n / C) rows, at least one. Rows inside an entry, and inside one long line, are arithmetic,
// so the only stored state is the cumulative row number of the first row of each block of the
// store's index (EntryIndex::kBlockEntries entries); within a block the rows of its entries are
// added up from their records, which one read of the block brings. That list is rebuilt lazily
// when the column count changes (or the store was cleared) and extended for the new entries
// otherwise, so appending stays O(1) and a resize costs one pass over the index, not over the
// lines. The rejected alternatives: a row number per entry (8 bytes per entry, which for a log of
// short lines is more than the data's own index in memory), and a row table per line, which would
// grow with the data. The list is a SegmentedVector, so that extending it never copies it.
//
// The text always ends with a line break, so there is one more row than the lines take: the empty
// row after the last break, where the end of the text is.
class RowIndex
{
public:
    // Columns 0 means no wrap.
    void setColumns(qint64 columns);
    qint64 columns() const { return columns_; }

    qint64 rowCount(const LogStore& store) const;
    RowRef row(const LogStore& store, qint64 row) const;
    // The row that shows Offset and the column within that row.
    qint64 rowOf(const LogStore& store, CharOffset offset, qint64* columnInRow = nullptr) const;

private:
    qint64 rowsOfLength(qint64 length) const;
    qint64 entryRows(const EntryLayout& layout) const;
    qint64 rowsBeforeLine(const EntryLayout& layout, qint64 line) const;
    void sync(const LogStore& store) const;
    qint64 entryFirstRow(const LogStore& store, qsizetype entry) const;

    qint64 columns_ = 0;
    // The first row of each block whose rows are all known, then the first row of the next block.
    mutable SegmentedVector<qint64> blockRows_;
    // The entries of that next block counted so far, and their rows.
    mutable int partEntries_ = 0;
    mutable qint64 partRows_ = 0;
    mutable quint64 generation_ = 0;
    mutable bool valid_ = false;
};
