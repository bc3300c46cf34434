#pragma once

#include "TextCharset.h"
#include "TranscriptBytes.h"
#include "TranscriptPosition.h"
#include "TranscriptText.h"

#include <QIODevice>
#include <QString>

#include <deque>

// The transcript's text: the bytes, kept once (TranscriptBytes), and a compact index of blocks
// that maps screen rows and shown cells to them. Nothing decoded is kept; a row's text is made
// from its bytes when it is painted or copied.
//
// A block is one line, or a piece of at most kBlockBytes of a longer line, with its first byte,
// its first shown cell and its first row (32 bytes per block). Rows wrap at a
// fixed number of columns, cell by cell, so a block of n cells takes ceil(n / columns) rows, at
// least one, and the rows inside a block are arithmetic. A long line also starts a new row at each
// block boundary: this is what keeps painting quick however long a line grows, since finding and
// decoding any row reads at most one block from its start. A line of hundreds of MiB therefore
// shows as rows that fill the width, with a shorter row every 64 KiB or so. Pieces are cut before a
// byte that cannot continue a UTF-8 sequence, so the cuts never split a character in any set.
//
// The rejected alternatives: a row table (each row's first byte), which grows with the rows and
// must be rebuilt on every resize; and one entry per line, which makes an endless line as slow to
// paint as it is long. Changing the set or the width recomputes the block entries, once per block.
//
// The end of each line counts as one cell (where a selected line break is painted). A line ends at
// an LF: a CR just before it belongs to the line end, a bare LF stays in the line and shows as its
// control picture, so an LF-only server is still told apart. After the last line end there is one
// more, empty row, where the next text will go.
class TranscriptStore
{
public:
    static constexpr qint64 kBlockBytes = 64 * 1024;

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

    TextCharset charset() const { return charset_; }
    void setCharset(TextCharset charset);
    qint64 columns() const { return columns_; }
    // At least one column.
    void setColumns(qint64 columns);

    ByteOffset byteCount() const { return bytes_.size(); }
    // The position after the last cell (the end of the text).
    CellOffset endCell() const;
    RowNumber rowCount() const;
    Row row(RowNumber row) const;
    RowNumber rowOf(CellOffset cell) const;

    // Calls Visit(CellOffset at, const ShownUnit* unit) for every unit that overlaps [From, To),
    // in order, with a null unit for a line end.
    template <class Visit> void visit(CellOffset from, CellOffset to, Visit&& fn) const;

    // The text of the cells [From, To) as shown, line ends as "\n".
    QString text(CellOffset from, CellOffset to) const;
    // Writes the whole text as shown, in UTF-8; false when a write fails.
    bool writeUtf8(QIODevice& device) const;

private:
    enum Flag : quint8
    {
        Own = 1,
        EndsLine = 2
    };

    struct Block
    {
        qint64 byteStart = 0;
        qint64 firstCell = 0;
        qint64 firstRow = 0;
        quint32 byteLength = 0;
        quint8 flags = 0;
    };

    void appendRaw(QByteArrayView bytes, bool own);
    void startBlock(bool own);
    void cutLongBlock();
    void endBlock(bool endsLine);
    bool lastIsOpen() const;
    qint64 blockCells(qint64 index) const;
    qint64 computeCells(const Block& block) const;
    qint64 rowsOf(qint64 cells) const;
    qint64 blockOfCell(CellOffset cell) const;
    TextCharset blockCharset(const Block& block) const
    {
        return (block.flags & Own) ? TextCharset::Utf8 : charset_;
    }
    // Visits the units of one block that overlap [From, To); false once To is reached.
    template <class Visit>
    bool visitBlock(qint64 index, CellOffset from, CellOffset to, Visit& fn) const;

    TranscriptBytes bytes_;
    std::deque<Block> blocks_;
    TextCharset charset_ = TextCharset::Utf8;
    qint64 columns_ = 80;
    // The cells of the last block, which may still grow; -1 when they must be counted again.
    mutable qint64 lastCells_ = -1;
    mutable QByteArray scratch_;
};

template <class Visit>
bool TranscriptStore::visitBlock(qint64 index, CellOffset from, CellOffset to, Visit& fn) const
{
    const Block& block = blocks_[size_t(index)];
    qint64 at = block.firstCell;
    if (at >= to.value)
        return false;
    const QByteArrayView bytes =
        bytes_.view(ByteOffset(block.byteStart), block.byteLength, scratch_);
    forEachShownUnit(blockCharset(block), bytes, [&](const ShownUnit& unit) {
        const int width = shownWidth(unit);
        if (at + width > from.value)
            fn(CellOffset(at), &unit);
        at += width;
        return at < to.value;
    });
    if (at >= to.value)
        return false;
    if ((block.flags & EndsLine) && at >= from.value)
        fn(CellOffset(at), static_cast<const ShownUnit*>(nullptr));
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
