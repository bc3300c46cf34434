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
// so the only stored state is the cumulative row number of each entry's first row. That list is
// rebuilt lazily when the column count changes (or the store was cleared) and extended for the new
// entries otherwise, so appending stays O(1) and a resize costs one pass over the entries, not
// over the lines. The rejected alternative, a row table per line, would grow with the data. The
// list is a SegmentedVector, so that extending it never copies it.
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

    qint64 columns_ = 0;
    mutable SegmentedVector<qint64> firstRows_; // row of each entry's first row, then the total
    mutable quint64 generation_ = 0;
    mutable bool valid_ = false;
};
