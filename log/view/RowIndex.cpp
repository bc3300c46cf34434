#include "RowIndex.h"

#include "EntryLayout.h"
#include "LogLines.h"
#include "WordWrap.h"

#include <algorithm>

namespace {

constexpr int kBlock = EntryIndex::kBlockEntries;

// Puts Value into Cache under Key and returns the kept copy. A value larger than the whole cache
// goes to Spare instead, which holds it until the next such value.
template <class T>
const T& keep(QCache<qint64, T>& cache, qint64 key, T&& value, qsizetype cost, T& spare)
{
    cost = std::max<qsizetype>(1, cost);
    if (cost > cache.maxCost()) {
        spare = std::move(value);
        return spare;
    }
    cache.insert(key, new T(std::move(value)), cost);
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
    // Only the blocks counted so far are touched, so that forgetting them costs what was seen,
    // not what the log holds.
    for (const auto& [block, counted] : counted_)
        deltas_.add(block, -counted.delta);
    counted_.clear();
    open_.clear();
    complete_.clear();
    entryRows_.clear();
    lineStarts_.clear();
}

void RowIndex::sync(const LogLines& store) const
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
    // Entries were added: an opened last block takes them in at once (as estimates), so that its
    // count stays true to its numbering; the blocks that follow it start unopened.
    const qsizetype oldTail = syncedEntries_ / kBlock;
    syncedEntries_ = count;
    if (counted_.count(oldTail))
        openBlock(store, oldTail);
}

qint64 RowIndex::estimateBefore(const LogLines& store, qsizetype block) const
{
    const bool end = block >= store.indexBlockCount();
    const qint64 lines = end ? store.lineCount().value : store.indexBlockFirstLine(block).value;
    const qint64 chars =
        (end ? store.textLength().value : store.indexBlockFirstChar(block).value) - lines;
    const qint64 c = columns_;
    // One row more per block keeps every block's estimate above zero, so that a lookup can reach
    // each block and open it.
    const qint64 blocks = std::min<qint64>(block, store.indexBlockCount());
    return lines + std::max<qint64>(0, (2 * chars - lines * c) / (2 * c)) + blocks;
}

qint64 RowIndex::blockFirstRow(const LogLines& store, qsizetype block) const
{
    return estimateBefore(store, block) + deltas_.prefix(block);
}

void RowIndex::countBlock(const LogLines& store, qsizetype block, const Block& entries) const
{
    qint64 total = 0;
    for (const qint64 rows : entries.rows)
        total += rows;
    const qsizetype blocks = store.indexBlockCount();
    const qint64 delta =
        total - (estimateBefore(store, std::min(block + 1, blocks)) - estimateBefore(store, block));
    Counted& counted = counted_[block];
    deltas_.add(block, delta - counted.delta);
    counted.rows = total;
    counted.delta = delta;
    counted.complete =
        entries.exactCount == kBlock && qsizetype(entries.rows.size()) == qsizetype(kBlock);
}

const RowIndex::Block& RowIndex::openBlock(const LogLines& store, qsizetype block, int lay) const
{
    const int inBlock = int(std::min<qsizetype>(kBlock, store.entryCount() - block * kBlock));
    const auto countedAt = counted_.find(block);
    if (countedAt != counted_.end() && countedAt->second.complete) {
        if (const Block* cached = complete_.object(block))
            return *cached;
    }
    auto openAt = open_.find(block);
    if (openAt == open_.end())
        openAt = open_.emplace(block, Block{}).first;
    Block& entries = openAt->second;
    const bool wasComplete = countedAt != counted_.end() && countedAt->second.complete;

    const auto needs = [&](int k) {
        return k >= int(entries.rows.size()) || !entries.exact[size_t(k)] || wasComplete;
    };
    bool changed = int(entries.rows.size()) < inBlock || (lay >= 0 && needs(lay)) || wasComplete;
    if (changed) {
        int n = 0;
        const IndexedEntry* indexed = store.indexBlock(block, &n);
        // Laying an entry out reads through the store, which may replace the decoded block, so
        // the records are taken first.
        const std::vector<IndexedEntry> records(indexed, indexed + n);
        for (int k = int(entries.rows.size()); k < n; ++k) {
            const EntryLayout layout = store.layoutOf(records[size_t(k)].record);
            const bool fits = entryFits(layout);
            qint64 rows = layout.lineCount();
            if (!fits) {
                const qint64 lines = layout.lineCount();
                const qint64 chars = layout.charCount() - lines;
                rows = lines + std::max<qint64>(0, (2 * chars - lines * columns_) / (2 * columns_));
            }
            entries.rows.push_back(rows);
            entries.exact.push_back(fits);
            entries.exactCount += fits ? 1 : 0;
        }
        // A complete block whose table was dropped is laid out again whole: its numbering
        // already counts every entry exactly.
        for (int k = 0; k < n; ++k) {
            if (!(k == lay || wasComplete) || (entries.exact[size_t(k)] && !wasComplete))
                continue;
            const qsizetype entry = block * kBlock + k;
            const qint64 rows = entryRows(store, entry, store.layoutOf(records[size_t(k)].record),
                                          records[size_t(k)].firstLine);
            if (!entries.exact[size_t(k)])
                ++entries.exactCount;
            entries.exact[size_t(k)] = true;
            entries.rows[size_t(k)] = rows;
        }
    }
    if (changed && !wasComplete)
        countBlock(store, block, entries);
    if (entries.exactCount == kBlock && int(entries.rows.size()) == kBlock) {
        Block done = std::move(entries);
        open_.erase(openAt);
        const qsizetype cost = qsizetype(done.rows.size());
        return keep(complete_, block, std::move(done), cost, spareBlock_);
    }
    return entries;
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

const std::vector<qint64>& RowIndex::lineStarts(const LogLines& store, LineIndex line,
                                                qint64 length) const
{
    if (std::vector<qint64>* cached = lineStarts_.object(line.value))
        return *cached;
    text_.resize(size_t(length));
    store.lineChars(line, Column(0), length, text_.data());
    std::vector<qint64> starts;
    WordWrapRowStarts(text_.data(), length, columns_, starts);
    const qsizetype cost = qsizetype(starts.size());
    return keep(lineStarts_, line.value, std::move(starts), cost, spareLine_);
}

qint64 RowIndex::lineRows(const LogLines& store, LineIndex line, qint64 length) const
{
    if (length <= columns_)
        return 1;
    if (length > kWordWrapLimit)
        return (length + columns_ - 1) / columns_;
    return qint64(lineStarts(store, line, length).size());
}

qint64 RowIndex::lineRowStart(const LogLines& store, LineIndex line, qint64 length,
                              qint64 sub) const
{
    if (sub <= 0 || length <= columns_)
        return 0;
    if (length > kWordWrapLimit)
        return sub * columns_;
    const std::vector<qint64>& starts = lineStarts(store, line, length);
    return starts[size_t(std::min<qint64>(sub, qint64(starts.size()) - 1))];
}

qint64 RowIndex::lineRowOf(const LogLines& store, LineIndex line, qint64 length, qint64 column,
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

const std::vector<qint64>& RowIndex::entryLineRows(const LogLines& store, qsizetype entry,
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
    const qsizetype cost = qsizetype(rows.size());
    return keep(entryRows_, entry, std::move(rows), cost, spareEntry_);
}

qint64 RowIndex::entryRows(const LogLines& store, qsizetype entry, const EntryLayout& layout,
                           qint64 firstLine) const
{
    if (entryFits(layout))
        return layout.lineCount();
    return entryLineRows(store, entry, layout, firstLine).back();
}

qint64 RowIndex::rowsBeforeLine(const LogLines& store, qsizetype entry, const EntryLayout& layout,
                                qint64 firstLine, qint64 localLine) const
{
    if (entryFits(layout))
        return localLine;
    return entryLineRows(store, entry, layout, firstLine)[size_t(localLine)];
}

qint64 RowIndex::lineOfLocalRow(const LogLines& store, qsizetype entry, const EntryLayout& layout,
                                qint64 firstLine, qint64 localRow) const
{
    if (entryFits(layout))
        return std::min(localRow, layout.lineCount() - 1);
    const std::vector<qint64>& rows = entryLineRows(store, entry, layout, firstLine);
    return std::min<qint64>(lastAtMost(rows, localRow), layout.lineCount() - 1);
}

qint64 RowIndex::rowCount(const LogLines& store) const
{
    if (columns_ == 0)
        return store.lineCount().value + 1;
    sync(store);
    return blockFirstRow(store, store.indexBlockCount()) + 1;
}

RowRef RowIndex::row(const LogLines& store, qint64 row) const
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

    // The last block whose first row is at most Row; laying out its entries may show that Row
    // lies in a later one, because an estimate was too high.
    qsizetype lo = 0;
    qsizetype hi = blocks - 1;
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo + 1) / 2;
        if (blockFirstRow(store, mid) <= row)
            lo = mid;
        else
            hi = mid - 1;
    }
    for (qsizetype block = lo; block < blocks; ++block) {
        const qint64 local = row - blockFirstRow(store, block);
        qint64 before = 0;
        int k = 0;
        // Entries are laid out from the first one that the row may lie in; each layout moves
        // only the rows after that entry, so the walk goes on from where it is.
        for (;;) {
            const Block* entries = &openBlock(store, block);
            const int n = int(entries->rows.size());
            while (k < n && before + entries->rows[size_t(k)] <= local)
                before += entries->rows[size_t(k++)];
            if (k >= n)
                break;
            if (!entries->exact[size_t(k)]) {
                openBlock(store, block, k);
                continue;
            }
            const qsizetype entry = block * kBlock + k;
            const qint64 inEntry = local - before;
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
    }
    return end;
}

void RowIndex::layOutRows(const LogLines& store, qint64 first, qint64 count) const
{
    if (columns_ == 0)
        return;
    for (qint64 r = std::max<qint64>(0, first); r < first + count; ++r) {
        if (row(store, r).line >= store.lineCount())
            return;
    }
}

qint64 RowIndex::rowOf(const LogLines& store, CharOffset offset, qint64* columnInRow,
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
        // The last entry is laid out, so that the end row does not move when the view that
        // shows it lays out its rows.
        if (blocks > 0)
            openBlock(store, blocks - 1, int((store.entryCount() - 1) % kBlock));
        if (columnInRow)
            *columnInRow = 0;
        return blockFirstRow(store, blocks);
    }
    const qsizetype entry = store.entryOfLine(line);
    const qsizetype block = entry / kBlock;
    const int k = int(entry % kBlock);
    const Block& entries = openBlock(store, block, k);
    qint64 entryRow = 0;
    for (int i = 0; i < k; ++i)
        entryRow += entries.rows[size_t(i)];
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
