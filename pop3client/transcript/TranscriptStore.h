#pragma once

#include "TextCharset.h"
#include "TextPosition.h"
#include "TranscriptBytes.h"
#include "TranscriptText.h"

#include <QIODevice>
#include <QString>

#include <array>
#include <deque>
#include <vector>

class TranscriptSnapshot;

// The transcript's text: the bytes, kept once (TranscriptBytes), and a compact index of blocks
// that maps screen rows and shown cells to them. Nothing decoded is kept for long; a row's text is
// made from its bytes when it is painted or copied.
//
// A block is a run of whole lines of at most about kGroupBytes, or a piece of at most kBlockBytes
// of a longer line, with its first byte, its first shown cell, its first row and the column it
// begins at (40 bytes per block). The index therefore costs about 1 % of the text however short
// its lines are: a server that floods empty lines costs no more than one that sends prose. Rows
// wrap at a fixed number of columns, cell by cell; inside a block the rows are found by decoding it
// (at most 68 KiB), and a small cache keeps the line tables of the blocks last used, so a repaint
// decodes the two or three blocks in view once. A long line starts a new row at each piece
// boundary: this keeps painting quick however long a line grows, since no row lies deeper than one
// piece from a block's start. Pieces are cut before a byte that cannot continue a UTF-8 sequence,
// so no cut splits a character in any set.
//
// The rejected alternatives: a row table (each row's first byte), which grows with the rows and
// must be rebuilt on every resize; one entry per line, which costs 32 bytes for a 2-byte line;
// and one entry per whole line however long, which makes an endless line as slow to paint as it
// is long. Changing the set or the width decodes every block once.
//
// Typed text is a run of its own: a block of the Typed kind, kept as the UTF-8 the user typed
// (apart from the server's bytes, which never change), inserted at a cell and editable there.
// Typing inside a block of the server's splits it in two around the typed run. A block that goes
// on with a line of the block before (a typed run inside a server line, the rest of that line
// after it, the server's text after an open typed run) keeps to that line's rows: it records the
// column its first cell follows (its lead), shares the row it starts in with the block before,
// and its first row is the first one that begins inside it, so a short run in the middle of a row
// begins none. Only a line end, typed or sent, starts a new line, and only a piece boundary
// starts a row inside one. Typing into an existing typed run edits its text, and a run emptied by
// erasing goes away. Every later block then moves by the cells and rows the edit added or took, a
// pass over the block index only, after the few blocks that go on with the edited line are
// measured at their new lead. Keeping typed text in an overlay of positions over the server's text
// was rejected: every row below an edit would have to be wrapped anew, where blocks are measured
// once.
//
// The end of each line counts as one cell (where a selected line break is painted). A line ends at
// an LF: a CR just before it belongs to the line end, a bare LF stays in the line and shows as its
// mark, so an LF-only server is still told apart. After the last line end there is one more,
// empty row, where the next text will go.
//
// A change of set or the Save of a large transcript runs on another thread over a snapshot
// (TranscriptSnapshot), which shares the bytes and copies the block index. For a change of set
// the snapshot sums up each block in the new set without regard to where its first row starts
// (BlockSummary); applyCharset then lays the blocks out from those sums in one pass of arithmetic
// over the index, and measures only the blocks added or changed since the snapshot was made.
class TranscriptStore
{
public:
    static constexpr qint64 kBlockBytes = 64 * 1024;
    static constexpr qint64 kGroupBytes = 4 * 1024;

    // One screen row: its block, first cell and cell count, and whether a line end follows it.
    struct Row
    {
        qint64 block = 0;
        CellOffset firstCell;
        qint64 cells = 0;
        bool endsLine = false;
    };

    void appendServerBytes(QByteArrayView bytes);
    // One line of the program's own, in UTF-8 whatever the chosen set; a line break inside it
    // (CR LF or LF) starts a new line. An open server line is ended first.
    void appendOwnLine(const QString& line);
    void clear();

    // Inserts Text typed at cell At (moved to the start of a mark it falls inside), a line break
    // as "\n", and returns the cell after it.
    CellOffset insertTyped(CellOffset at, const QString& text);
    // Erases the unit of a typed run that ends at At (Before) or starts there, and returns the
    // cell where the caret goes; what the server sent or the program wrote is never erased, and
    // then At comes back unchanged.
    CellOffset eraseTyped(CellOffset at, bool before);
    // Whether every cell of [From, To) lies in one typed run, so that the range may be erased.
    bool isTypedRange(CellOffset from, CellOffset to) const;
    // Erases the units of a typed run that overlap [From, To), which isTypedRange accepts, and
    // returns the cell where they began; any other range comes back as From, unchanged.
    CellOffset eraseTypedRange(CellOffset from, CellOffset to);

    TextCharset charset() const { return charset_; }
    void setCharset(TextCharset charset);
    qint64 columns() const { return columns_; }
    // At least one column.
    void setColumns(qint64 columns);

    ByteOffset byteCount() const { return bytes_.size(); }
    // Whether the text is empty or ends with a line end, so that what comes next begins a line.
    // The text written so far then reads the same whatever follows it.
    bool endsAtLineEnd() const { return lastLineEnded(); }
    qint64 blockCount() const { return qint64(blocks_.size()); }
    // The position after the last cell (the end of the text).
    CellOffset endCell() const;
    RowNumber rowCount() const;
    Row row(RowNumber row) const;
    RowNumber rowOf(CellOffset cell) const;
    // A row as its line and the row within that line, which survive a change of set or width
    // (the row then is the same row of the same line, or the line's last if it has fewer).
    struct RowPlace
    {
        qint64 block = -1;
        qint64 line = 0;
        qint64 rowInLine = 0;
    };
    RowPlace placeOf(RowNumber row) const;
    RowNumber rowAt(const RowPlace& place) const;

    // Calls Visit(CellOffset at, const ShownUnit* unit) for every unit that overlaps [From, To),
    // in order, with a null unit for a line end.
    template <class Visit> void visit(CellOffset from, CellOffset to, Visit&& fn) const;

    // The text of the cells [From, To) as shown, line ends as "\n".
    QString text(CellOffset from, CellOffset to) const;
    // Writes the whole text as shown, in UTF-8; false when a write fails.
    bool writeUtf8(QIODevice& device) const;

    // A copy of what the text is now, for reading on another thread.
    TranscriptSnapshot snapshot() const;

    // One block's lines in a set, summed up so that its extent after any lead is arithmetic.
    struct BlockSummary
    {
        // The block it sums up: a block of the server's or the program's, found by its first byte
        // and checked by its length and the flags that change its lines.
        qint64 byteStart = 0;
        quint32 byteLength = 0;
        quint8 flags = 0;
        qint64 cells = 0;
        qint64 lines = 0;
        qint64 firstCells = 0;
        bool firstEnds = false;
        qint64 lastCells = 0;
        bool lastEnds = false;
        // The rows of the lines after the first, at the columns of the summary.
        qint64 laterRows = 0;
    };
    struct CharsetMeasure
    {
        TextCharset charset = TextCharset::Utf8;
        qint64 columns = 0;
        // In the order of the blocks' first bytes.
        std::vector<BlockSummary> blocks;
    };
    // Takes the set that Measure was made for, laying every block out from its summary where the
    // block is still as it was summed up and measuring it otherwise. Measure made at other
    // columns than the store's now is of no use, and the blocks are all measured anew.
    void applyCharset(const CharsetMeasure& measure);
    // The bytes of the server and the program in blocks that Measure does not sum up as they are
    // now, which applyCharset would have to measure itself.
    qint64 unmeasuredBytes(const CharsetMeasure& measure) const;

private:
    friend class TranscriptSnapshot;

    enum Flag : quint8
    {
        Own = 1,
        // The block's last line is ended without an LF, because the program's own line followed.
        ForcedEnd = 2,
        // Text the user typed, kept in typed_ (byteStart is its index there); also Own, since it
        // is UTF-8 and its lines end at an LF.
        Typed = 4,
        // The block goes on with a line of the block before but starts a row of its own: a piece
        // of a long line, or the typed run that took a piece's place at its start.
        NewRow = 8
    };

    struct Block
    {
        qint64 byteStart = 0;
        qint64 firstCell = 0;
        qint64 firstRow = 0;
        quint32 byteLength = 0;
        // The column (1 to the columns) that the first cell follows on the row of the block
        // before, or 0 when the block begins a row.
        quint32 lead = 0;
        quint8 flags = 0;
    };

    // One line, or the piece of one, inside a block.
    struct Line
    {
        qint64 byteStart = 0;
        qint64 contentLength = 0;
        qint64 firstCell = 0; // from the block's first cell
        qint64 firstRow = 0;  // from the block's first row
        qint64 cells = 0;
        // The block's lead for its first line, 0 for the others.
        qint64 lead = 0;
        bool endsLine = false;
    };

    struct LineTable
    {
        qint64 block = -1;
        quint64 version = 0;
        quint32 byteLength = 0;
        quint32 lead = 0;
        quint8 flags = 0;
        std::vector<Line> lines;
    };

    struct Extent
    {
        qint64 cells = 0;
        // The rows that begin in the block.
        qint64 rows = 0;
        // The lead of a block that follows: where the last line stops, if it stays open (only
        // measure() knows it).
        qint64 end = 0;
    };

    void appendRaw(QByteArrayView bytes, bool own);
    QByteArrayView blockBytes(const Block& block) const
    {
        if (block.flags & Typed)
            return typed_[size_t(block.byteStart)];
        return bytes_.view(ByteOffset(block.byteStart), block.byteLength, scratch_);
    }
    // Replaces Count blocks from First by Replacement (measured here) and moves every later
    // block by the cells and rows that changed.
    void replaceBlocks(qint64 first, qint64 count, std::vector<Block> replacement);
    Block typedBlock(QByteArray text);
    // Puts Block, a typed run just edited, back in place of block Index, or drops it if empty.
    void dropOrReplace(qint64 index, const Block& block);
    // The byte of block Index at the unit boundary at or before cell Cell (from the block's
    // first), and in *Reached the cell of that boundary.
    qint64 byteOfCell(qint64 index, qint64 cell, qint64* reached) const;
    bool lastLineEnded() const;
    void startBlock(bool own, qint64 byteStart, bool newRow = false);
    void closeLast();
    void cutOpenLine();
    bool lastEndsAtLineBoundary() const;
    TextCharset blockCharset(const Block& block) const
    {
        return (block.flags & Own) ? TextCharset::Utf8 : charset_;
    }
    template <class OnLine> void scanLines(const Block& block, OnLine&& onLine) const
    {
        scanBlockLines(blockBytes(block), block.flags, onLine);
    }
    // Calls OnLine(bytes, start, length, endsLine) for each line of a block's Bytes.
    template <class OnLine>
    static void scanBlockLines(QByteArrayView bytes, quint8 flags, OnLine&& onLine);
    // The flags that change a block's lines.
    static constexpr quint8 kLineFlags = Own | ForcedEnd | Typed;
    Extent extentOf(const BlockSummary& summary, qint64 lead) const;
    Extent measure(const Block& block) const;
    Extent blockExtent(qint64 index) const;
    const LineTable& lineTable(qint64 index) const;
    qint64 rowsOf(qint64 cells) const { return rowsOf(cells, columns_); }
    // The rows of a line of Cells cells that begins a row.
    static qint64 rowsOf(qint64 cells, qint64 columns)
    {
        return cells <= columns ? 1 : (cells + columns - 1) / columns;
    }
    // The rows that begin in a line of Cells cells that follows a lead of Lead (0 at a row's
    // start), and the lead it leaves to what goes on with it.
    qint64 lineRows(qint64 lead, qint64 cells) const;
    qint64 leadAfter(qint64 lead, qint64 cells) const;
    // The row of the cell Within cells into a line, counted from the line's first row that
    // begins in it (-1 for the row it shares with the block before).
    qint64 rowInLine(qint64 lead, qint64 cells, qint64 within) const;
    qint64 blockOfCell(CellOffset cell) const;
    void remeasureAll();
    // Visits the units of one block that overlap [From, To); false once To is reached.
    template <class Visit>
    bool visitBlock(qint64 index, CellOffset from, CellOffset to, Visit& fn) const;

    TranscriptBytes bytes_;
    std::deque<Block> blocks_;
    // The typed runs' text, by the index their block keeps; an emptied run stays empty here.
    std::vector<QByteArray> typed_;
    TextCharset charset_ = TextCharset::Utf8;
    qint64 columns_ = 80;
    // Where the line still open in the last block begins, or -1 when it ends at a line boundary.
    qint64 openLineStart_ = -1;
    // The extent of the last block, which may still grow; rows -1 when it must be measured again.
    mutable Extent lastExtent_{0, -1, 0};
    // Bumped whenever every block's extent changes (set, width, clear).
    quint64 version_ = 1;
    mutable std::array<LineTable, 4> tables_;
    mutable size_t nextTable_ = 0;
    mutable QByteArray scratch_;
};

template <class OnLine>
void TranscriptStore::scanBlockLines(QByteArrayView bytes, quint8 flags, OnLine&& onLine)
{
    const bool own = flags & Own;
    qsizetype position = 0;
    while (position < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', position);
        if (lf < 0) {
            onLine(bytes, position, bytes.size() - position, bool(flags & ForcedEnd));
            return;
        }
        qsizetype end = lf;
        if (!own) {
            if (lf > position && bytes.at(lf - 1) == '\r')
                end = lf - 1;
            else
                end = lf + 1; // a bare LF stays in the line, shown as its mark
        }
        onLine(bytes, position, end - position, true);
        position = lf + 1;
    }
    // A typed run that holds nothing or ends in a line end of its own, before the program's line
    // end: that line end ends an empty line of its own.
    if (flags & ForcedEnd)
        onLine(bytes, bytes.size(), 0, true);
}

template <class Visit>
bool TranscriptStore::visitBlock(qint64 index, CellOffset from, CellOffset to, Visit& fn) const
{
    const Block& block = blocks_[size_t(index)];
    if (block.firstCell >= to.value)
        return false;
    const TextCharset set = blockCharset(block);
    const LineTable& table = lineTable(index);
    const QByteArrayView bytes = blockBytes(block);
    for (const Line& line : table.lines) {
        qint64 at = block.firstCell + line.firstCell;
        const qint64 lineEnd = at + line.cells + (line.endsLine ? 1 : 0);
        if (lineEnd <= from.value)
            continue;
        if (at >= to.value)
            return false;
        forEachShownUnit(set, bytes.sliced(line.byteStart - block.byteStart, line.contentLength),
                         [&](const ShownUnit& unit) {
                             const int width = shownWidth(unit);
                             if (at + width > from.value)
                                 fn(CellOffset(at), &unit);
                             at += width;
                             return at < to.value;
                         });
        if (at >= to.value)
            return false;
        if (line.endsLine && at >= from.value)
            fn(CellOffset(at), static_cast<const ShownUnit*>(nullptr));
    }
    return true;
}

template <class Visit> void TranscriptStore::visit(CellOffset from, CellOffset to, Visit&& fn) const
{
    if (blocks_.empty() || from >= to)
        return;
    for (qint64 index = blockOfCell(from); index < qint64(blocks_.size()); ++index) {
        if (!visitBlock(index, from, to, fn))
            return;
    }
}
