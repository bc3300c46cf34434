#include "RowIndex.h"

#include "EntryLayout.h"
#include "LogStore.h"
#include "WordWrap.h"

#include <algorithm>

namespace {

constexpr int kBlock = EntryIndex::kBlockEntries;

// Puts Value into Cache under Key and returns the kept table. A table larger than the whole
// cache goes to Spare instead, which holds it until the next such table.
const std::vector<qint64>& keep(QCache<qint64, std::vector<qint64>>& cache, qint64 key,
                                std::vector<qint64>&& value, std::vector<qint64>& spare)
{
    const qsizetype cost = std::max<qsizetype>(1, qsizetype(value.size()));
    if (cost > cache.maxCost()) {
        spare = std::move(value);
        return spare;
    }
    cache.insert(key, new std::vector<qint64>(std::move(value)), cost);
    return *cache.object(key);
}

// The index of the last element of the ascending Table that is at most Value.
qsizetype lastAtMost(const std::vector<qint64>& table, qint64 value)
{
    return qsizetype(std::upper_bound(table.begin(), table.end(), value) - table.begin()) - 1;
}

} // namespace

void RowIndex::setColumns(qint64 columns)
{
    columns = std::max<qint64>(columns, 0);
    if (columns == columns_)
        return;
    columns_ = columns;
    valid_ = false;
}

void RowIndex::reset() const
{
    // Only the blocks laid out so far are touched, so that forgetting them costs what was seen,
    // not what the log holds.
    for (auto it = laid_.cbegin(); it != laid_.cend(); ++it)
        deltas_.add(it.key(), -it.value().delta);
    laid_.clear();
    blockRows_.clear();
    entryRows_.clear();
    lineStarts_.clear();
}

void RowIndex::sync(const LogStore& store) const
{
    if (!valid_ || generation_ != store.generation()) {
        reset();
        if (generation_ != store.generation())
            deltas_.clear();
        generation_ = store.generation();
        syncedEntries_ = 0;
        valid_ = true;
    }
    const qsizetype count = store.entryCount();
    if (count == syncedEntries_)
        return;
    deltas_.grow(store.indexBlockCount());
    // Entries were added: a laid-out last block takes them in at once, so that its count stays
    // true; the blocks that follow it start as estimates.
    const qsizetype oldTail = syncedEntries_ / kBlock;
    syncedEntries_ = count;
    if (laid_.contains(oldTail))
        layOut(store, oldTail);
}

qint64 RowIndex::estimateBefore(const LogStore& store, qsizetype block) const
{
    const bool end = block >= store.indexBlockCount();
    const qint64 lines = end ? store.lineCount().value : store.indexBlockFirstLine(block).value;
    const qint64 chars =
        (end ? store.textLength().value : store.indexBlockFirstChar(block).value) - lines;
    const qint64 c = columns_;
    return lines + std::max<qint64>(0, (2 * chars - lines * c) / (2 * c));
}

qint64 RowIndex::blockFirstRow(const LogStore& store, qsizetype block) const
{
    return estimateBefore(store, block) + deltas_.prefix(block);
}

const std::vector<qint64>& RowIndex::layOut(const LogStore& store, qsizetype block) const
{
    const qsizetype blocks = store.indexBlockCount();
    const int inBlock = int(std::min<qsizetype>(kBlock, store.entryCount() - block * kBlock));
    std::vector<qint64>* cached = blockRows_.object(block);
    const std::vector<qint64>* table = cached;
    if (!cached || qsizetype(cached->size()) != inBlock + 1) {
        std::vector<qint64> rows;
        if (cached)
            rows = *cached;
        else
            rows.push_back(0);
        int n = 0;
        const IndexedEntry* entries = store.indexBlock(block, &n);
        // Reading the block again below (through the store) may replace its decoded copy, so the
        // records are taken first.
        std::vector<IndexedEntry> records(entries + (rows.size() - 1), entries + n);
        for (size_t k = 0; k < records.size(); ++k) {
            const qsizetype entry = block * kBlock + qsizetype(rows.size() - 1);
            rows.push_back(rows.back() + entryRows(store, entry, store.layoutOf(records[k].record),
                                                   records[k].firstLine));
        }
        table = &keep(blockRows_, block, std::move(rows), spareBlock_);
    }
    const qint64 total = table->back();
    const qint64 delta =
        total - (estimateBefore(store, std::min(block + 1, blocks)) - estimateBefore(store, block));
    Laid& laid = laid_[block];
    if (laid.entries != inBlock || laid.delta != delta || laid.rows != total) {
        deltas_.add(block, delta - laid.delta);
        laid = Laid{total, inBlock, delta};
    }
    return *table;
}

bool RowIndex::entryFits(const EntryLayout& layout) const
{
    qint64 longest = layout.titleLength;
    if (!layout.hexMode)
        longest = std::max(longest, layout.dataSize);
    else if (layout.dataSize > 0)
        longest = std::max(longest, layout.lineLength(layout.firstBodyLine()));
    return longest <= columns_;
}

const std::vector<qint64>& RowIndex::lineStarts(const LogStore& store, LineIndex line,
                                                qint64 length) const
{
    if (std::vector<qint64>* cached = lineStarts_.object(line.value))
        return *cached;
    text_.resize(size_t(length));
    store.lineChars(line, Column(0), length, text_.data());
    std::vector<qint64> starts;
    WordWrapRowStarts(text_.data(), length, columns_, starts);
    return keep(lineStarts_, line.value, std::move(starts), spareLine_);
}

qint64 RowIndex::lineRows(const LogStore& store, LineIndex line, qint64 length) const
{
    if (length <= columns_)
        return 1;
    if (length > kWordWrapLimit)
        return (length + columns_ - 1) / columns_;
    return qint64(lineStarts(store, line, length).size());
}

qint64 RowIndex::lineRowStart(const LogStore& store, LineIndex line, qint64 length,
                              qint64 sub) const
{
    if (sub <= 0 || length <= columns_)
        return 0;
    if (length > kWordWrapLimit)
        return sub * columns_;
    const std::vector<qint64>& starts = lineStarts(store, line, length);
    return starts[size_t(std::min<qint64>(sub, qint64(starts.size()) - 1))];
}

qint64 RowIndex::lineRowOf(const LogStore& store, LineIndex line, qint64 length, qint64 column,
                           bool atRowEnd) const
{
    if (length <= columns_)
        return 0;
    qint64 sub = 0;
    bool boundary = false;
    if (length > kWordWrapLimit) {
        sub = std::min(column / columns_, (length + columns_ - 1) / columns_ - 1);
        boundary = sub * columns_ == column;
    } else {
        const std::vector<qint64>& starts = lineStarts(store, line, length);
        sub = lastAtMost(starts, column);
        boundary = starts[size_t(sub)] == column;
    }
    return atRowEnd && boundary && sub > 0 ? sub - 1 : sub;
}

const std::vector<qint64>& RowIndex::entryLineRows(const LogStore& store, qsizetype entry,
                                                   const EntryLayout& layout,
                                                   qint64 firstLine) const
{
    if (std::vector<qint64>* cached = entryRows_.object(entry))
        return *cached;
    std::vector<qint64> rows;
    const qint64 lines = layout.lineCount();
    rows.reserve(size_t(lines + 1));
    rows.push_back(0);
    for (qint64 l = 0; l < lines; ++l) {
        rows.push_back(rows.back() +
                       lineRows(store, LineIndex(firstLine + l), layout.lineLength(l)));
    }
    return keep(entryRows_, entry, std::move(rows), spareEntry_);
}

qint64 RowIndex::entryRows(const LogStore& store, qsizetype entry, const EntryLayout& layout,
                           qint64 firstLine) const
{
    if (entryFits(layout))
        return layout.lineCount();
    return entryLineRows(store, entry, layout, firstLine).back();
}

qint64 RowIndex::rowsBeforeLine(const LogStore& store, qsizetype entry, const EntryLayout& layout,
                                qint64 firstLine, qint64 localLine) const
{
    if (entryFits(layout))
        return localLine;
    return entryLineRows(store, entry, layout, firstLine)[size_t(localLine)];
}

qint64 RowIndex::lineOfLocalRow(const LogStore& store, qsizetype entry, const EntryLayout& layout,
                                qint64 firstLine, qint64 localRow) const
{
    if (entryFits(layout))
        return std::min(localRow, layout.lineCount() - 1);
    const std::vector<qint64>& rows = entryLineRows(store, entry, layout, firstLine);
    return std::min<qint64>(lastAtMost(rows, localRow), layout.lineCount() - 1);
}

qint64 RowIndex::rowCount(const LogStore& store) const
{
    if (columns_ == 0)
        return store.lineCount().value + 1;
    sync(store);
    return blockFirstRow(store, store.indexBlockCount()) + 1;
}

RowRef RowIndex::row(const LogStore& store, qint64 row) const
{
    if (columns_ == 0) {
        const LineIndex line(row);
        return RowRef{line, Column(0), store.lineLength(line)};
    }
    sync(store);
    const RowRef end{store.lineCount(), Column(0), 0};
    const qsizetype blocks = store.indexBlockCount();
    if (row < 0 || row >= blockFirstRow(store, blocks))
        return end;

    // The last block whose first row is at most Row; laying it out may show that Row lies in a
    // later one, because the estimate was too high.
    qsizetype lo = 0;
    qsizetype hi = blocks - 1;
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo + 1) / 2;
        if (blockFirstRow(store, mid) <= row)
            lo = mid;
        else
            hi = mid - 1;
    }
    qsizetype block = lo;
    for (;;) {
        const qint64 first = blockFirstRow(store, block);
        const std::vector<qint64>& entryRowsTable = layOut(store, block);
        const qint64 local = row - first;
        if (local < entryRowsTable.back()) {
            const qsizetype k = lastAtMost(entryRowsTable, local);
            const qsizetype entry = block * kBlock + k;
            const qint64 inEntry = local - entryRowsTable[size_t(k)];
            const qint64 firstLine = store.entryFirstLine(entry).value;
            const EntryLayout layout = store.entryLayout(entry);
            const qint64 localLine = lineOfLocalRow(store, entry, layout, firstLine, inEntry);
            const qint64 sub = inEntry - rowsBeforeLine(store, entry, layout, firstLine, localLine);
            const LineIndex line(firstLine + localLine);
            const qint64 length = layout.lineLength(localLine);
            const qint64 start = lineRowStart(store, line, length, sub);
            const qint64 next = sub + 1 < lineRows(store, line, length)
                                    ? lineRowStart(store, line, length, sub + 1)
                                    : length;
            return RowRef{line, Column(start), next - start};
        }
        if (block + 1 >= blocks)
            return end;
        ++block;
    }
}

qint64 RowIndex::rowOf(const LogStore& store, CharOffset offset, qint64* columnInRow,
                       bool atRowEnd) const
{
    const LineIndex line = store.lineAt(offset);
    const qint64 column = offset - store.lineStart(line);
    if (columns_ == 0) {
        if (columnInRow)
            *columnInRow = column;
        return line.value;
    }
    sync(store);
    const qsizetype blocks = store.indexBlockCount();
    if (line >= store.lineCount()) {
        // The last block is laid out, so that the end row does not move when the view that
        // shows it lays out its rows.
        if (blocks > 0)
            layOut(store, blocks - 1);
        if (columnInRow)
            *columnInRow = 0;
        return blockFirstRow(store, blocks);
    }
    const qsizetype entry = store.entryOfLine(line);
    const qsizetype block = entry / kBlock;
    const qint64 entryRow = layOut(store, block)[size_t(entry % kBlock)];
    const qint64 firstLine = store.entryFirstLine(entry).value;
    const EntryLayout layout = store.entryLayout(entry);
    const qint64 localLine = line.value - firstLine;
    const qint64 length = layout.lineLength(localLine);
    const qint64 sub = lineRowOf(store, line, length, column, atRowEnd);
    if (columnInRow)
        *columnInRow = column - lineRowStart(store, line, length, sub);
    return blockFirstRow(store, block) + entryRow +
           rowsBeforeLine(store, entry, layout, firstLine, localLine) + sub;
}
