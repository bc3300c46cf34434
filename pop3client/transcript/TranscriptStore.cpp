#include "TranscriptStore.h"

#include <algorithm>
#include <string_view>

namespace {

bool isContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

qint64 TranscriptStore::lineRows(qint64 lead, qint64 cells) const
{
    // After a lead, the line's cells go on in the row it shares with the block before; a row
    // begins at each multiple of the columns past it. A lead never exceeds the columns.
    return lead > 0 ? (lead + cells - 1) / columns_ : rowsOf(cells);
}

qint64 TranscriptStore::leadAfter(qint64 lead, qint64 cells) const
{
    // A row filled exactly leaves a lead of a whole row: what follows begins the next row.
    const qint64 used = lead + cells;
    return used > 0 ? (used - 1) % columns_ + 1 : 0;
}

qint64 TranscriptStore::rowInLine(qint64 lead, qint64 cells, qint64 within) const
{
    // The end of a line that fills its last row exactly stays on that row.
    if (lead > 0)
        return (within < cells ? lead + within : lead + within - 1) / columns_ - 1;
    if (within < cells)
        return within / columns_;
    return cells > 0 ? (cells - 1) / columns_ : 0;
}

TranscriptStore::Extent TranscriptStore::measure(const Block& block) const
{
    Extent extent;
    extent.end = block.lead;
    const TextCharset set = blockCharset(block);
    qint64 lead = block.lead;
    scanLines(block, [&](QByteArrayView bytes, qsizetype start, qsizetype length, bool endsLine) {
        const qint64 cells = shownCells(set, bytes.sliced(start, length));
        extent.cells += cells + (endsLine ? 1 : 0);
        extent.rows += lineRows(lead, cells);
        extent.end = endsLine ? 0 : leadAfter(lead, cells);
        lead = 0;
    });
    return extent;
}

TranscriptStore::Extent TranscriptStore::blockExtent(qint64 index) const
{
    if (index + 1 < qint64(blocks_.size())) {
        const Block& block = blocks_[size_t(index)];
        const Block& next = blocks_[size_t(index) + 1];
        return Extent{next.firstCell - block.firstCell, next.firstRow - block.firstRow};
    }
    if (lastExtent_.rows < 0)
        lastExtent_ = measure(blocks_.back());
    return lastExtent_;
}

const TranscriptStore::LineTable& TranscriptStore::lineTable(qint64 index) const
{
    const Block& block = blocks_[size_t(index)];
    for (const LineTable& table : tables_) {
        if (table.block == index && table.version == version_ &&
            table.byteLength == block.byteLength && table.flags == block.flags &&
            table.lead == block.lead)
            return table;
    }
    LineTable& table = tables_[nextTable_];
    nextTable_ = (nextTable_ + 1) % tables_.size();
    table.block = index;
    table.version = version_;
    table.byteLength = block.byteLength;
    table.flags = block.flags;
    table.lead = block.lead;
    table.lines.clear();
    const TextCharset set = blockCharset(block);
    qint64 cell = 0;
    qint64 row = 0;
    qint64 lead = block.lead;
    scanLines(block, [&](QByteArrayView bytes, qsizetype start, qsizetype length, bool endsLine) {
        const qint64 cells = shownCells(set, bytes.sliced(start, length));
        table.lines.push_back(
            Line{block.byteStart + start, length, cell, row, cells, lead, endsLine});
        cell += cells + (endsLine ? 1 : 0);
        row += lineRows(lead, cells);
        lead = 0;
    });
    return table;
}

bool TranscriptStore::lastEndsAtLineBoundary() const
{
    return blocks_.empty() || openLineStart_ < 0;
}

bool TranscriptStore::lastLineEnded() const
{
    if (blocks_.empty())
        return true;
    const Block& last = blocks_.back();
    if (last.flags & ForcedEnd)
        return true;
    if (last.flags & Typed)
        return typed_[size_t(last.byteStart)].endsWith('\n');
    return lastEndsAtLineBoundary();
}

void TranscriptStore::startBlock(bool own, qint64 byteStart, bool newRow)
{
    Block block;
    block.byteStart = byteStart;
    block.flags = quint8((own ? Own : 0) | (newRow ? NewRow : 0));
    if (!blocks_.empty()) {
        const Extent last = blockExtent(qint64(blocks_.size()) - 1);
        block.firstCell = blocks_.back().firstCell + last.cells;
        block.firstRow = blocks_.back().firstRow + last.rows;
        block.lead = newRow ? 0 : quint32(last.end);
    }
    blocks_.push_back(block);
    lastExtent_ = Extent{0, -1, 0};
}

void TranscriptStore::closeLast()
{
    // Measured now, while the block's bytes are fresh in the cache; the next block's first cell
    // and row are made from it.
    lastExtent_ = measure(blocks_.back());
}

void TranscriptStore::cutOpenLine()
{
    // Cuts while the open line is longer than a piece may be, leaving at least four bytes behind
    // each cut, so that the byte after the cut shows whether a character spans it.
    const qint64 size = bytes_.size().value;
    while (openLineStart_ >= 0 && size - openLineStart_ >= kBlockBytes + 4) {
        Block& last = blocks_.back();
        const bool own = last.flags & Own;
        if (openLineStart_ > last.byteStart) {
            // The whole lines before the open one stay a block of their own.
            last.byteLength = quint32(openLineStart_ - last.byteStart);
            closeLast();
            startBlock(own, openLineStart_);
            blocks_.back().byteLength = quint32(size - openLineStart_);
            continue;
        }
        const qint64 limit = last.byteStart + kBlockBytes;
        // Four continuation bytes in a row cannot all belong to one character, so a cut at the
        // limit splits none either.
        qint64 cut = limit;
        for (qint64 at = limit; at >= limit - 3; --at) {
            if (!isContinuation(bytes_.at(ByteOffset(at)))) {
                cut = at;
                break;
            }
        }
        last.byteLength = quint32(cut - last.byteStart);
        closeLast();
        startBlock(own, cut, true);
        blocks_.back().byteLength = quint32(size - cut);
        openLineStart_ = cut;
    }
}

void TranscriptStore::appendRaw(QByteArrayView bytes, bool own)
{
    // Takes the bytes in runs that go into one block each: the rest of the open line, or as many
    // whole lines as the block has room for. A run holds whole lines or no line end at all.
    qsizetype position = 0;
    while (position < bytes.size()) {
        const std::string_view rest(bytes.data() + position, size_t(bytes.size() - position));
        const bool usable = !blocks_.empty() && bool(blocks_.back().flags & Own) == own &&
                            !(blocks_.back().flags & (ForcedEnd | Typed));
        size_t take = 0;
        if (usable && !lastEndsAtLineBoundary()) {
            const size_t lf = rest.find('\n');
            take = lf == std::string_view::npos ? rest.size() : lf + 1;
        } else {
            if (usable) {
                const size_t room =
                    size_t(std::max<qint64>(0, kGroupBytes - blocks_.back().byteLength));
                const size_t lf = rest.substr(0, room).rfind('\n');
                if (lf != std::string_view::npos)
                    take = lf + 1;
                else if (rest.size() <= room && rest.find('\n') == std::string_view::npos)
                    take = rest.size();
            }
            if (take == 0) {
                if (!blocks_.empty())
                    closeLast();
                startBlock(own, bytes_.size().value);
                const size_t lf = rest.substr(0, size_t(kGroupBytes)).rfind('\n');
                if (lf != std::string_view::npos) {
                    take = lf + 1;
                } else {
                    const size_t next = rest.find('\n');
                    take = next == std::string_view::npos ? rest.size() : next + 1;
                }
            }
        }
        const bool endsWithLf = rest[take - 1] == '\n';
        if (!endsWithLf && openLineStart_ < 0)
            openLineStart_ = bytes_.size().value;
        bytes_.append(bytes.sliced(position, qsizetype(take)));
        blocks_.back().byteLength += quint32(take);
        lastExtent_.rows = -1;
        if (endsWithLf)
            openLineStart_ = -1;
        else
            cutOpenLine();
        position += qsizetype(take);
    }
}

void TranscriptStore::appendServerBytes(QByteArrayView bytes)
{
    // A typed run at the end goes on into what the server sends next, as typing before it would.
    if (!blocks_.empty() && (blocks_.back().flags & Own) && !(blocks_.back().flags & Typed) &&
        !lastEndsAtLineBoundary())
        blocks_.back().flags |= ForcedEnd;
    appendRaw(bytes, false);
}

void TranscriptStore::appendOwnLine(const QString& line)
{
    if (!lastLineEnded()) {
        // The open server line (or typed run) ends here, without the line end it never got.
        blocks_.back().flags |= ForcedEnd;
        openLineStart_ = -1;
        lastExtent_.rows = -1;
    }
    QByteArray bytes = line.toUtf8();
    bytes.replace("\r\n", "\n");
    bytes += '\n';
    appendRaw(bytes, true);
}

void TranscriptStore::clear()
{
    bytes_.clear();
    blocks_.clear();
    typed_.clear();
    blocks_.shrink_to_fit();
    openLineStart_ = -1;
    lastExtent_ = Extent{0, -1, 0};
    ++version_;
}

void TranscriptStore::remeasureAll()
{
    ++version_;
    qint64 cell = 0;
    qint64 row = 0;
    qint64 lead = 0;
    for (size_t i = 0; i < blocks_.size(); ++i) {
        Block& block = blocks_[i];
        block.lead = (block.flags & NewRow) ? 0 : quint32(lead);
        const Extent extent = measure(block);
        lead = extent.end;
        block.firstCell = cell;
        block.firstRow = row;
        cell += extent.cells;
        row += extent.rows;
        if (i + 1 == blocks_.size())
            lastExtent_ = extent;
    }
}

void TranscriptStore::setCharset(TextCharset charset)
{
    if (charset == charset_)
        return;
    charset_ = charset;
    remeasureAll();
}

void TranscriptStore::setColumns(qint64 columns)
{
    columns = std::max<qint64>(1, columns);
    if (columns == columns_)
        return;
    columns_ = columns;
    remeasureAll();
}

CellOffset TranscriptStore::endCell() const
{
    if (blocks_.empty())
        return CellOffset(0);
    return CellOffset(blocks_.back().firstCell + blockExtent(qint64(blocks_.size()) - 1).cells);
}

RowNumber TranscriptStore::rowCount() const
{
    if (blocks_.empty())
        return RowNumber(1);
    return RowNumber(blocks_.back().firstRow + blockExtent(qint64(blocks_.size()) - 1).rows +
                     (lastLineEnded() ? 1 : 0));
}

TranscriptStore::Row TranscriptStore::row(RowNumber row) const
{
    const qint64 count = qint64(blocks_.size());
    if (count == 0 || row.value < 0)
        return Row{0, CellOffset(0), 0, false};
    const auto after =
        std::upper_bound(blocks_.begin(), blocks_.end(), row.value,
                         [](qint64 value, const Block& block) { return value < block.firstRow; });
    const qint64 index = std::max<qint64>(0, qint64(after - blocks_.begin()) - 1);
    const Block& block = blocks_[size_t(index)];
    const qint64 inBlock = row.value - block.firstRow;
    if (inBlock >= blockExtent(index).rows) {
        // The empty row after the last line end.
        return Row{count, endCell(), 0, false};
    }
    const LineTable& table = lineTable(index);
    const auto line =
        std::upper_bound(table.lines.begin(), table.lines.end(), inBlock,
                         [](qint64 value, const Line& l) { return value < l.firstRow; }) -
        1;
    const qint64 sub = inBlock - line->firstRow;
    const qint64 start = line->lead > 0 ? (sub + 1) * columns_ - line->lead : sub * columns_;
    const CellOffset first(block.firstCell + line->firstCell + start);
    qint64 cells = line->cells - start;
    bool ends = line->endsLine;
    const bool open = !ends && line + 1 == table.lines.end();
    // An open last line goes on in the blocks that follow with a lead, as far as the row reaches
    // and one block further, where the line may end just after a full row. A table is not held
    // across, since reading another may reuse its place.
    for (qint64 next = index + 1; open && cells <= columns_ && next < count; ++next) {
        if (blocks_[size_t(next)].lead == 0)
            break;
        const Line& more = lineTable(next).lines.front();
        cells += more.cells;
        ends = more.endsLine;
        if (ends)
            break;
    }
    return Row{index, first, std::min(columns_, cells), ends && cells <= columns_};
}

TranscriptStore::RowPlace TranscriptStore::placeOf(RowNumber row) const
{
    const Row ref = this->row(row);
    if (ref.block >= qint64(blocks_.size()))
        return RowPlace{};
    const Block& block = blocks_[size_t(ref.block)];
    const LineTable& table = lineTable(ref.block);
    const qint64 inBlock = row.value - block.firstRow;
    const auto line =
        std::upper_bound(table.lines.begin(), table.lines.end(), inBlock,
                         [](qint64 value, const Line& l) { return value < l.firstRow; }) -
        1;
    return RowPlace{ref.block, qint64(line - table.lines.begin()), inBlock - line->firstRow};
}

RowNumber TranscriptStore::rowAt(const RowPlace& place) const
{
    if (place.block < 0 || place.block >= qint64(blocks_.size()))
        return RowNumber(rowCount().value - 1);
    const Block& block = blocks_[size_t(place.block)];
    const LineTable& table = lineTable(place.block);
    const Line& line =
        table.lines[size_t(std::clamp<qint64>(place.line, 0, qint64(table.lines.size()) - 1))];
    const qint64 rows = lineRows(line.lead, line.cells);
    if (rows == 0)
        return RowNumber(block.firstRow + line.firstRow - 1);
    return RowNumber(block.firstRow + line.firstRow + std::min(place.rowInLine, rows - 1));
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
    if (cell >= endCell())
        return RowNumber(rowCount().value - 1);
    const qint64 index = blockOfCell(cell);
    const Block& block = blocks_[size_t(index)];
    const LineTable& table = lineTable(index);
    const qint64 inBlock = cell.value - block.firstCell;
    auto line = std::upper_bound(table.lines.begin(), table.lines.end(), inBlock,
                                 [](qint64 value, const Line& l) { return value < l.firstCell; }) -
                1;
    const qint64 within = std::clamp<qint64>(inBlock - line->firstCell, 0, line->cells);
    return RowNumber(block.firstRow + line->firstRow + rowInLine(line->lead, line->cells, within));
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
        const CellOffset end(block.firstCell + blockExtent(index).cells);
        if (from.value <= block.firstCell && end <= to) {
            // The whole block: its shown text at once, without making units.
            whole.clear();
            const TextCharset set = blockCharset(block);
            scanLines(block,
                      [&](QByteArrayView bytes, qsizetype start, qsizetype length, bool endsLine) {
                          appendShownUtf8(whole, set, bytes.sliced(start, length));
                          if (endsLine)
                              whole += '\n';
                      });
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
            // A character is one cell however many UTF-16 units it takes; only a mark's text is
            // a cell per unit.
            if (!unit->isMark()) {
                result.append(unitText);
                return;
            }
            const qint64 skip = std::max<qint64>(0, from - at);
            const qint64 keep = std::min<qint64>(unitText.size(), to - at) - skip;
            result.append(QStringView(unitText).mid(skip, keep));
        };
        if (!visitBlock(index, from, to, appendPart))
            break;
    }
    return result;
}
