#include "TranscriptStore.h"

#include <algorithm>

namespace {

bool isContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

bool TranscriptStore::lastIsOpen() const
{
    return !blocks_.empty() && !(blocks_.back().flags & EndsLine);
}

qint64 TranscriptStore::rowsOf(qint64 cells) const
{
    return cells <= columns_ ? 1 : (cells + columns_ - 1) / columns_;
}

qint64 TranscriptStore::computeCells(const Block& block) const
{
    const QByteArrayView bytes =
        bytes_.view(ByteOffset(block.byteStart), block.byteLength, scratch_);
    return shownCells(blockCharset(block), bytes);
}

qint64 TranscriptStore::blockCells(qint64 index) const
{
    if (index + 1 < qint64(blocks_.size())) {
        const Block& block = blocks_[size_t(index)];
        return blocks_[size_t(index) + 1].firstCell - block.firstCell -
               ((block.flags & EndsLine) ? 1 : 0);
    }
    if (lastCells_ < 0)
        lastCells_ = computeCells(blocks_.back());
    return lastCells_;
}

void TranscriptStore::startBlock(bool own)
{
    Block block;
    block.byteStart = bytes_.size().value;
    block.flags = own ? Own : 0;
    if (!blocks_.empty()) {
        const Block& last = blocks_.back();
        const qint64 cells = blockCells(qint64(blocks_.size()) - 1);
        block.firstCell = last.firstCell + cells + ((last.flags & EndsLine) ? 1 : 0);
        block.firstRow = last.firstRow + rowsOf(cells);
    }
    blocks_.push_back(block);
    lastCells_ = 0;
}

void TranscriptStore::endBlock(bool endsLine)
{
    Block& last = blocks_.back();
    if (endsLine)
        last.flags |= EndsLine;
    // The cells are counted now, while the block's bytes are fresh in the cache; the next block's
    // first cell is made from them.
    lastCells_ = computeCells(last);
}

void TranscriptStore::cutLongBlock()
{
    // Cuts while the open block is longer than a block may be, leaving at least four bytes behind
    // each cut, so that the byte after the cut shows whether a character spans it.
    while (lastIsOpen() && blocks_.back().byteLength >= kBlockBytes + 4) {
        Block& last = blocks_.back();
        const qint64 limit = last.byteStart + kBlockBytes;
        qint64 cut = limit;
        for (qint64 at = limit; at >= limit - 3; --at) {
            if (!isContinuation(bytes_.at(ByteOffset(at)))) {
                cut = at;
                break;
            }
        }
        // Four continuation bytes in a row cannot all belong to one character, so a cut at the
        // limit splits none either.
        const qint64 end = last.byteStart + last.byteLength;
        const bool own = last.flags & Own;
        last.byteLength = quint32(cut - last.byteStart);
        endBlock(false);
        startBlock(own);
        Block& rest = blocks_.back();
        rest.byteStart = cut;
        rest.byteLength = quint32(end - cut);
        lastCells_ = -1;
    }
}

void TranscriptStore::appendRaw(QByteArrayView bytes, bool own)
{
    if (lastIsOpen() && bool(blocks_.back().flags & Own) != own)
        endBlock(true);
    qsizetype position = 0;
    while (position < bytes.size()) {
        if (!lastIsOpen())
            startBlock(own);
        const qsizetype lf = bytes.indexOf('\n', position);
        const qsizetype end = lf < 0 ? bytes.size() : lf;
        // A bare LF of the server stays in the line, where it shows as its control picture.
        const bool crlf = lf >= 0 && !own &&
                          ((lf > position && bytes.at(lf - 1) == '\r') ||
                           (lf == position && blocks_.back().byteLength > 0 &&
                            bytes_.at(bytes_.size() - 1) == '\r'));
        const qsizetype contentEnd = (lf >= 0 && !own && !crlf) ? lf + 1 : end;
        bytes_.append(bytes.sliced(position, contentEnd - position));
        blocks_.back().byteLength += quint32(contentEnd - position);
        lastCells_ = -1;
        cutLongBlock();
        if (lf < 0)
            break;
        if (contentEnd == lf)
            bytes_.append(QByteArrayView("\n", 1));
        if (crlf)
            --blocks_.back().byteLength;
        endBlock(true);
        position = lf + 1;
    }
}

void TranscriptStore::appendServerBytes(QByteArrayView bytes)
{
    appendRaw(bytes, false);
}

void TranscriptStore::appendOwnLine(const QString& line)
{
    if (lastIsOpen())
        endBlock(true);
    QByteArray bytes = line.toUtf8();
    bytes.replace("\r\n", "\n");
    bytes += '\n';
    appendRaw(bytes, true);
}

void TranscriptStore::clear()
{
    bytes_.clear();
    blocks_.clear();
    blocks_.shrink_to_fit();
    lastCells_ = -1;
}

void TranscriptStore::setCharset(TextCharset charset)
{
    if (charset == charset_)
        return;
    charset_ = charset;
    // Every block's cells depend on the set, so each is counted again from its bytes.
    qint64 cell = 0;
    qint64 row = 0;
    for (size_t i = 0; i < blocks_.size(); ++i) {
        Block& block = blocks_[i];
        const qint64 cells = computeCells(block);
        block.firstCell = cell;
        block.firstRow = row;
        cell += cells + ((block.flags & EndsLine) ? 1 : 0);
        row += rowsOf(cells);
        if (i + 1 == blocks_.size())
            lastCells_ = cells;
    }
}

void TranscriptStore::setColumns(qint64 columns)
{
    columns = std::max<qint64>(1, columns);
    if (columns == columns_)
        return;
    columns_ = columns;
    // The cells stay as they are; only the rows move.
    qint64 row = 0;
    for (size_t i = 0; i < blocks_.size(); ++i) {
        blocks_[i].firstRow = row;
        row += rowsOf(blockCells(qint64(i)));
    }
}

CellOffset TranscriptStore::endCell() const
{
    if (blocks_.empty())
        return CellOffset(0);
    const Block& last = blocks_.back();
    return CellOffset(last.firstCell + blockCells(qint64(blocks_.size()) - 1) +
                      ((last.flags & EndsLine) ? 1 : 0));
}

RowNumber TranscriptStore::rowCount() const
{
    if (blocks_.empty())
        return RowNumber(1);
    const Block& last = blocks_.back();
    return RowNumber(last.firstRow + rowsOf(blockCells(qint64(blocks_.size()) - 1)) +
                     ((last.flags & EndsLine) ? 1 : 0));
}

TranscriptStore::Row TranscriptStore::row(RowNumber row) const
{
    const qint64 count = qint64(blocks_.size());
    if (count == 0 || row.value < 0)
        return Row{0, CellOffset(0), 0, false};
    const auto after =
        std::upper_bound(blocks_.begin(), blocks_.end(), row.value,
                         [](qint64 value, const Block& block) { return value < block.firstRow; });
    const qint64 index = qint64(after - blocks_.begin()) - 1;
    const Block& block = blocks_[size_t(std::max<qint64>(index, 0))];
    const qint64 cells = blockCells(index);
    const qint64 rows = rowsOf(cells);
    const qint64 inBlock = row.value - block.firstRow;
    if (index == count - 1 && inBlock >= rows) {
        // The empty row after the last line end.
        return Row{count, endCell(), 0, false};
    }
    const qint64 start = inBlock * columns_;
    const bool lastRow = inBlock == rows - 1;
    return Row{index, CellOffset(block.firstCell + start), std::min(columns_, cells - start),
               lastRow && (block.flags & EndsLine)};
}

qint64 TranscriptStore::blockOfCell(CellOffset cell) const
{
    const auto after =
        std::upper_bound(blocks_.begin(), blocks_.end(), cell.value,
                         [](qint64 value, const Block& block) { return value < block.firstCell; });
    return std::max<qint64>(0, qint64(after - blocks_.begin()) - 1);
}

RowNumber TranscriptStore::rowOf(CellOffset cell) const
{
    if (blocks_.empty())
        return RowNumber(0);
    if (cell >= endCell() && (blocks_.back().flags & EndsLine))
        return RowNumber(rowCount().value - 1);
    const qint64 index = blockOfCell(cell);
    const Block& block = blocks_[size_t(index)];
    const qint64 cells = blockCells(index);
    const qint64 inBlock = std::clamp<qint64>(cell.value - block.firstCell, 0, cells);
    // The end of a block that fills its last row exactly stays on that row.
    return RowNumber(block.firstRow + std::min(inBlock / columns_, rowsOf(cells) - 1));
}

QString TranscriptStore::text(CellOffset from, CellOffset to) const
{
    QString result;
    QString unitText;
    QByteArray whole;
    if (blocks_.empty() || from >= to)
        return result;
    for (qint64 index = blockOfCell(from); index < qint64(blocks_.size()); ++index) {
        const Block& block = blocks_[size_t(index)];
        if (block.firstCell >= to.value)
            break;
        const qint64 cells = blockCells(index);
        const bool endsLine = block.flags & EndsLine;
        const CellOffset end(block.firstCell + cells + (endsLine ? 1 : 0));
        if (from.value <= block.firstCell && end <= to) {
            // The whole block: its shown text at once, without making units.
            whole.clear();
            appendShownUtf8(whole, blockCharset(block),
                            bytes_.view(ByteOffset(block.byteStart), block.byteLength, scratch_));
            if (endsLine)
                whole += '\n';
            result += QString::fromUtf8(whole);
            continue;
        }
        // A block cut by the range: unit by unit, and a mark cut by the range gives the part of
        // its text that lies inside.
        auto appendPart = [&](CellOffset at, const ShownUnit* unit) {
            if (!unit) {
                result.append(u'\n');
                return;
            }
            unitText.clear();
            appendShownText(unitText, *unit);
            const qint64 skip = std::max<qint64>(0, from - at);
            const qint64 keep = std::min<qint64>(unitText.size(), to - at) - skip;
            result.append(QStringView(unitText).mid(skip, keep));
        };
        if (!visitBlock(index, from, to, appendPart))
            break;
    }
    return result;
}

bool TranscriptStore::writeUtf8(QIODevice& device) const
{
    constexpr qsizetype kFlushAt = 1 << 20;
    QByteArray pending;
    for (const Block& block : blocks_) {
        appendShownUtf8(pending, blockCharset(block),
                        bytes_.view(ByteOffset(block.byteStart), block.byteLength, scratch_));
        if (block.flags & EndsLine)
            pending += '\n';
        if (pending.size() >= kFlushAt) {
            if (device.write(pending) != pending.size())
                return false;
            pending.clear();
        }
    }
    return device.write(pending) == pending.size();
}
