#include "RowIndex.h"

#include "EntryLayout.h"
#include "LogStore.h"

#include <algorithm>
#include <functional>

void RowIndex::setColumns(qint64 columns)
{
    columns = std::max<qint64>(columns, 0);
    if (columns == columns_)
        return;
    columns_ = columns;
    valid_ = false;
}

qint64 RowIndex::rowsOfLength(qint64 length) const
{
    if (columns_ == 0 || length <= columns_)
        return 1;
    return (length + columns_ - 1) / columns_;
}

qint64 RowIndex::entryRows(const EntryLayout& layout) const
{
    qint64 rows = (layout.separator ? 1 : 0) + rowsOfLength(layout.titleLength);
    if (!layout.hexMode)
        return rows + rowsOfLength(layout.dataSize);
    const qint64 lines = layout.bodyLineCount();
    if (lines == 0)
        return rows;
    const qint64 last = layout.lineLength(layout.firstBodyLine() + lines - 1);
    return rows + (lines - 1) * rowsOfLength(kHexDumpFullLineLength) + rowsOfLength(last);
}

qint64 RowIndex::rowsBeforeLine(const EntryLayout& layout, qint64 line) const
{
    switch (layout.kind(line)) {
    case EntryLayout::Kind::Separator:
        return 0;
    case EntryLayout::Kind::Title:
        return layout.titleLine();
    case EntryLayout::Kind::TextBody:
    case EntryLayout::Kind::HexBody:
        break;
    }
    return layout.titleLine() + rowsOfLength(layout.titleLength) +
           (line - layout.firstBodyLine()) * rowsOfLength(kHexDumpFullLineLength);
}

void RowIndex::sync(const LogStore& store) const
{
    if (!valid_ || generation_ != store.generation()) {
        blockRows_.clear();
        blockRows_.push_back(0);
        partEntries_ = 0;
        partRows_ = 0;
        generation_ = store.generation();
        valid_ = true;
    }
    constexpr int kBlock = EntryIndex::kBlockEntries;
    const qsizetype count = store.entryCount();
    for (;;) {
        const qsizetype b = blockRows_.size() - 1;
        const qsizetype inBlock = std::min<qsizetype>(kBlock, count - b * kBlock);
        if (inBlock <= partEntries_)
            return;
        int n = 0;
        const IndexedEntry* entries = store.indexBlock(b, &n);
        for (qsizetype k = partEntries_; k < inBlock; ++k)
            partRows_ += entryRows(store.layoutOf(entries[k].record));
        partEntries_ = int(inBlock);
        if (inBlock < kBlock)
            return;
        blockRows_.push_back(blockRows_.back() + partRows_);
        partEntries_ = 0;
        partRows_ = 0;
    }
}

qint64 RowIndex::entryFirstRow(const LogStore& store, qsizetype entry) const
{
    constexpr int kBlock = EntryIndex::kBlockEntries;
    const qsizetype b = entry / kBlock;
    qint64 rows = blockRows_[b];
    int n = 0;
    const IndexedEntry* entries = store.indexBlock(b, &n);
    for (qsizetype k = 0; k < entry % kBlock; ++k)
        rows += entryRows(store.layoutOf(entries[k].record));
    return rows;
}

qint64 RowIndex::rowCount(const LogStore& store) const
{
    if (columns_ == 0)
        return store.lineCount().value + 1;
    sync(store);
    return blockRows_.back() + partRows_ + 1;
}

RowRef RowIndex::row(const LogStore& store, qint64 row) const
{
    if (columns_ == 0) {
        const LineIndex line(row);
        return RowRef{line, Column(0), store.lineLength(line)};
    }
    sync(store);
    if (row >= blockRows_.back() + partRows_ || row < 0)
        return RowRef{store.lineCount(), Column(0), 0};

    const qsizetype b = blockRows_.upperBound(row, std::less<qint64>(), blockRows_.size()) - 1;
    int n = 0;
    const IndexedEntry* entries = store.indexBlock(b, &n);
    qint64 local = row - blockRows_[b];
    int k = 0;
    EntryLayout layout = store.layoutOf(entries[0].record);
    for (; k < n; ++k) {
        layout = store.layoutOf(entries[k].record);
        const qint64 rows = entryRows(layout);
        if (local < rows)
            break;
        local -= rows;
    }
    const qint64 entryFirstLine = entries[std::min(k, n - 1)].firstLine;

    qint64 line = 0;
    if (layout.separator) {
        if (local == 0)
            return RowRef{LineIndex(entryFirstLine), Column(0), 0};
        --local;
        line = 1;
    }
    const qint64 titleRows = rowsOfLength(layout.titleLength);
    qint64 sub = local;
    if (local >= titleRows) {
        local -= titleRows;
        line = layout.firstBodyLine();
        if (layout.hexMode) {
            const qint64 perLine = rowsOfLength(kHexDumpFullLineLength);
            const qint64 bodyLine = std::min(local / perLine, layout.bodyLineCount() - 1);
            line += bodyLine;
            sub = local - bodyLine * perLine;
        } else {
            sub = local;
        }
    }
    const qint64 length = layout.lineLength(line);
    const qint64 start = sub * columns_;
    return RowRef{LineIndex(entryFirstLine + line), Column(start),
                  std::clamp<qint64>(length - start, 0, columns_)};
}

qint64 RowIndex::rowOf(const LogStore& store, CharOffset offset, qint64* columnInRow) const
{
    const LineIndex line = store.lineAt(offset);
    const qint64 column = offset - store.lineStart(line);
    if (columns_ == 0) {
        if (columnInRow)
            *columnInRow = column;
        return line.value;
    }
    sync(store);
    if (line >= store.lineCount()) {
        if (columnInRow)
            *columnInRow = 0;
        return blockRows_.back() + partRows_;
    }
    const qsizetype entry = store.entryOfLine(line);
    const EntryLayout layout = store.entryLayout(entry);
    const qint64 local = line - store.entryFirstLine(entry);
    const qint64 length = layout.lineLength(local);
    // The end of a line that fills its last row exactly stays on that row.
    const qint64 sub = std::min(column / columns_, rowsOfLength(length) - 1);
    if (columnInRow)
        *columnInRow = column - sub * columns_;
    return entryFirstRow(store, entry) + rowsBeforeLine(layout, local) + sub;
}
