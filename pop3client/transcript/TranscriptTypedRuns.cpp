// The typed runs of TranscriptStore: inserting and erasing what the user types, kept apart from
// the appending of the server's bytes.

#include "TranscriptStore.h"

#include "Utf8Sequence.h"

#include <algorithm>

TranscriptStore::Block TranscriptStore::typedBlock(QByteArray text)
{
    Block block;
    block.byteStart = qint64(typed_.size());
    block.byteLength = quint32(text.size());
    block.flags = Own | Typed;
    typed_.push_back(std::move(text));
    return block;
}

void TranscriptStore::replaceBlocks(qint64 first, qint64 count, std::vector<Block> replacement)
{
    // What the replaced blocks took, measured before they change.
    Extent old;
    for (qint64 i = first; i < first + count; ++i) {
        const Extent extent = blockExtent(i);
        old.cells += extent.cells;
        old.rows += extent.rows;
    }
    const bool atEnd = first + count == qint64(blocks_.size());
    qint64 cell =
        first < qint64(blocks_.size()) ? blocks_[size_t(first)].firstCell : endCell().value;
    qint64 row = first < qint64(blocks_.size()) ? blocks_[size_t(first)].firstRow
                 : blocks_.empty()
                     ? 0
                     : blocks_.back().firstRow + blockExtent(qint64(blocks_.size()) - 1).rows;
    Extent added;
    Extent lastMeasured;
    for (Block& block : replacement) {
        block.firstCell = cell;
        block.firstRow = row;
        lastMeasured = measure(block);
        cell += lastMeasured.cells;
        row += lastMeasured.rows;
        added.cells += lastMeasured.cells;
        added.rows += lastMeasured.rows;
    }
    blocks_.erase(blocks_.begin() + first, blocks_.begin() + first + count);
    blocks_.insert(blocks_.begin() + first, replacement.begin(), replacement.end());
    for (size_t i = size_t(first) + replacement.size(); i < blocks_.size(); ++i) {
        blocks_[i].firstCell += added.cells - old.cells;
        blocks_[i].firstRow += added.rows - old.rows;
    }
    if (atEnd)
        lastExtent_ = replacement.empty() ? Extent{0, -1} : lastMeasured;
    ++version_;
    // The line still open at the end, for the server's next bytes: none after a typed run,
    // which they go on from in a block of their own.
    openLineStart_ = -1;
    if (!blocks_.empty() && !(blocks_.back().flags & (Typed | ForcedEnd))) {
        const Block& last = blocks_.back();
        const QByteArrayView bytes = blockBytes(last);
        if (!bytes.endsWith('\n')) {
            const qsizetype lf = bytes.lastIndexOf('\n');
            openLineStart_ = last.byteStart + (lf < 0 ? 0 : lf + 1);
        }
    }
}

qint64 TranscriptStore::byteOfCell(qint64 index, qint64 cell, qint64* reached) const
{
    *reached = cell;
    const Block& block = blocks_[size_t(index)];
    const TextCharset set = blockCharset(block);
    const LineTable& table = lineTable(index);
    const QByteArrayView bytes = blockBytes(block);
    for (const Line& line : table.lines) {
        if (cell > line.firstCell + line.cells)
            continue;
        const qint64 lineStart = line.byteStart - block.byteStart;
        qint64 inLine = 0;
        const qsizetype byte = byteAtCell(set, bytes.sliced(lineStart, line.contentLength),
                                          cell - line.firstCell, &inLine);
        *reached = line.firstCell + inLine;
        return lineStart + byte;
    }
    return block.byteLength;
}

CellOffset TranscriptStore::insertTyped(CellOffset at, const QString& text)
{
    QByteArray typed = text.toUtf8();
    typed.replace("\r\n", "\n");
    typed.replace('\r', '\n');
    if (typed.isEmpty())
        return at;
    at = std::clamp(at, CellOffset(0), endCell());
    const qint64 shown = shownCells(TextCharset::Utf8, typed) - typed.count('\n') * 3;
    if (blocks_.empty()) {
        replaceBlocks(0, 0, {typedBlock(typed)});
        return CellOffset(shown);
    }
    qint64 index = blockOfCell(at);
    // At the boundary after a typed run, typing goes on in that run.
    if (index > 0 && at.value == blocks_[size_t(index)].firstCell &&
        (blocks_[size_t(index) - 1].flags & Typed))
        --index;
    Block block = blocks_[size_t(index)];
    const qint64 cellInBlock = at.value - block.firstCell;
    qint64 reached = 0;
    const qint64 byte = byteOfCell(index, cellInBlock, &reached);
    const qint64 firstCell = block.firstCell;
    if (block.flags & Typed) {
        QByteArray& run = typed_[size_t(block.byteStart)];
        run.insert(byte, typed);
        block.byteLength = quint32(run.size());
        replaceBlocks(index, 1, {block});
    } else if (byte == 0) {
        replaceBlocks(index, 1, {typedBlock(typed), block});
    } else if (byte >= block.byteLength) {
        // The block's end; a forced line end stays after the typed run.
        Block before = block;
        Block run = typedBlock(typed);
        run.flags |= block.flags & ForcedEnd;
        before.flags &= ~ForcedEnd;
        replaceBlocks(index, 1, {before, run});
    } else {
        Block before = block;
        Block after = block;
        before.byteLength = quint32(byte);
        before.flags &= ~ForcedEnd;
        after.byteStart = block.byteStart + byte;
        after.byteLength = quint32(block.byteLength - byte);
        replaceBlocks(index, 1, {before, typedBlock(typed), after});
    }
    return CellOffset(firstCell + reached + shown);
}

CellOffset TranscriptStore::eraseTyped(CellOffset at, bool before)
{
    const CellOffset target = before ? at - 1 : at;
    if (blocks_.empty() || target < CellOffset(0) || target >= endCell())
        return at;
    const qint64 index = blockOfCell(target);
    Block block = blocks_[size_t(index)];
    if (!(block.flags & Typed))
        return at;
    QByteArray& run = typed_[size_t(block.byteStart)];
    // The unit that holds the target cell: from the boundary at or before it to the next one.
    qint64 startCell = 0;
    const qint64 from = byteOfCell(index, target.value - block.firstCell, &startCell);
    if (from >= run.size())
        return at;
    qsizetype length = 1;
    char32_t character = 0;
    if (run.at(from) != '\n') {
        length =
            std::max(1, Utf8Sequence(reinterpret_cast<const unsigned char*>(run.constData()) + from,
                                     run.size() - from, &character));
    }
    run.remove(from, length);
    block.byteLength = quint32(run.size());
    if (run.isEmpty())
        replaceBlocks(index, 1, {});
    else
        replaceBlocks(index, 1, {block});
    return CellOffset(block.firstCell + startCell);
}
