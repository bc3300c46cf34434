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
    const qint64 size = qint64(blocks_.size());
    const qint64 cell = first < size ? blocks_[size_t(first)].firstCell : endCell().value;
    const qint64 row = first < size      ? blocks_[size_t(first)].firstRow
                       : blocks_.empty() ? 0
                                         : blocks_.back().firstRow + blockExtent(size - 1).rows;
    qint64 lead = first > 0 ? measure(blocks_[size_t(first) - 1]).end : 0;
    std::vector<Extent> extents;
    for (Block& block : replacement) {
        block.lead = (block.flags & NewRow) ? 0 : quint32(lead);
        extents.push_back(measure(block));
        lead = extents.back().end;
    }
    // The blocks after them that go on with the edited line follow it at their new lead; the
    // first whose lead stays as it was ends the walk, and every block from there only moves.
    qint64 next = first + count;
    for (; next < size; ++next) {
        Block& block = blocks_[size_t(next)];
        const quint32 nextLead = (block.flags & NewRow) ? 0 : quint32(lead);
        if (nextLead == block.lead)
            break;
        block.lead = nextLead;
        extents.push_back(measure(block));
        lead = extents.back().end;
    }
    const qint64 walked = next - (first + count);
    blocks_.erase(blocks_.begin() + first, blocks_.begin() + first + count);
    blocks_.insert(blocks_.begin() + first, replacement.begin(), replacement.end());
    qint64 at = first;
    qint64 atCell = cell;
    qint64 atRow = row;
    for (const Extent& extent : extents) {
        blocks_[size_t(at)].firstCell = atCell;
        blocks_[size_t(at)].firstRow = atRow;
        atCell += extent.cells;
        atRow += extent.rows;
        ++at;
    }
    Q_ASSERT(at == first + qint64(replacement.size()) + walked);
    if (at < qint64(blocks_.size())) {
        const qint64 cellShift = atCell - blocks_[size_t(at)].firstCell;
        const qint64 rowShift = atRow - blocks_[size_t(at)].firstRow;
        for (size_t i = size_t(at); i < blocks_.size(); ++i) {
            blocks_[i].firstCell += cellShift;
            blocks_[i].firstRow += rowShift;
        }
    } else {
        lastExtent_ = extents.empty() ? Extent{0, -1, 0} : extents.back();
    }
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
    // At the boundary after a typed run, typing goes on in that run, unless the run ends in a
    // line end of the program's, which its text does not hold.
    if (index > 0 && at.value == blocks_[size_t(index)].firstCell &&
        (blocks_[size_t(index) - 1].flags & Typed) &&
        !(blocks_[size_t(index) - 1].flags & ForcedEnd))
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
        // The run takes the block's place at the start of its row, and the block goes on after
        // the run.
        Block run = typedBlock(typed);
        run.flags |= block.flags & NewRow;
        block.flags &= ~NewRow;
        replaceBlocks(index, 1, {run, block});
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
        after.flags &= ~NewRow;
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
    dropOrReplace(index, block);
    return CellOffset(block.firstCell + startCell);
}

void TranscriptStore::dropOrReplace(qint64 index, const Block& block)
{
    // An emptied run goes away, unless the program's line end after it is all it holds now.
    if (block.byteLength > 0 || (block.flags & ForcedEnd)) {
        replaceBlocks(index, 1, {block});
        return;
    }
    // A run that had begun a row hands that back to the block that followed it.
    if ((block.flags & NewRow) && index + 1 < qint64(blocks_.size()))
        blocks_[size_t(index) + 1].flags |= NewRow;
    replaceBlocks(index, 1, {});
}

bool TranscriptStore::isTypedRange(CellOffset from, CellOffset to) const
{
    if (blocks_.empty() || from >= to || from < CellOffset(0) || to > endCell())
        return false;
    const qint64 index = blockOfCell(from);
    const Block& block = blocks_[size_t(index)];
    // A line end of the program's after the run is not the user's to erase.
    const qint64 forced = (block.flags & ForcedEnd) ? 1 : 0;
    return (block.flags & Typed) && to.value <= block.firstCell + blockExtent(index).cells - forced;
}

CellOffset TranscriptStore::eraseTypedRange(CellOffset from, CellOffset to)
{
    if (!isTypedRange(from, to))
        return from;
    const qint64 index = blockOfCell(from);
    Block block = blocks_[size_t(index)];
    QByteArray& run = typed_[size_t(block.byteStart)];
    qint64 startCell = 0;
    const qint64 begin = byteOfCell(index, from.value - block.firstCell, &startCell);
    // The end goes forward to the boundary after the unit it falls inside, so that a mark cut by
    // the range goes as a whole.
    qint64 endCellReached = 0;
    qint64 end = byteOfCell(index, to.value - block.firstCell, &endCellReached);
    if (endCellReached < to.value - block.firstCell && end < run.size()) {
        char32_t character = 0;
        end += run.at(end) == '\n'
                   ? 1
                   : std::max(1, Utf8Sequence(
                                     reinterpret_cast<const unsigned char*>(run.constData()) + end,
                                     run.size() - end, &character));
    }
    run.remove(begin, end - begin);
    block.byteLength = quint32(run.size());
    dropOrReplace(index, block);
    return CellOffset(block.firstCell + startCell);
}
