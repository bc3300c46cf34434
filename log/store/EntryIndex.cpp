#include "EntryIndex.h"

#include <algorithm>
#include <cstring>

namespace {

// Index blocks are small and written in whole buffers of 256 blocks; a handful of buffers in
// flight is plenty, since the index grows at less than half the rate of the data.
constexpr qint64 kIndexBufferBytes = qint64(1) << 20;
constexpr int kIndexBuffers = 8;
constexpr int kIndexMaxBuffers = 16;
constexpr qint64 kIndexWritebackWindow = qint64(256) << 20;
constexpr int kIndexWaitMs = 5;
static_assert(kIndexBufferBytes % qint64(sizeof(EntryRecord)) == 0,
              "a record never spans two staging buffers, so appending one is all or nothing");

} // namespace

EntryIndex::EntryIndex(Measure MeasureEntry)
    : measure_(std::move(MeasureEntry)), stream_(kIndexBufferBytes, kIndexBuffers, kIndexMaxBuffers,
                                                 kIndexWritebackWindow, kIndexWaitMs, "log index")
{
}

bool EntryIndex::push(const EntryRecord& Record, qint64 FirstLine, qint64 FirstChar)
{
    const bool begins = size_ % kBlockEntries == 0;
    if (begins)
        heads_.push_back(Head{FirstLine, FirstChar});
    bool taken = false;
    try {
        taken = stream_.append(reinterpret_cast<const char*>(&Record), sizeof(Record));
    } catch (...) {
        if (begins)
            heads_.pop_back();
        throw;
    }
    if (!taken) {
        if (begins)
            heads_.pop_back();
        return false;
    }
    ++size_;
    return true;
}

void EntryIndex::setVisible(qsizetype Count)
{
    visible_ = Count;
}

const EntryIndex::Decoded& EntryIndex::decoded(qsizetype b) const
{
    if (!cache_)
        cache_ = std::make_unique<std::array<Decoded, kCacheBlocks>>();
    auto& cache = *cache_;
    ++tick_;
    // The last block grows as entries are published, so a copy of it with fewer entries than
    // are visible now is read again.
    const int count = int(std::min<qsizetype>(kBlockEntries, visible_ - b * kBlockEntries));
    const auto fits = [&](const Decoded& d) { return d.block == b && d.count == count; };
    if (fits(cache[size_t(lastSlot_)])) {
        cache[size_t(lastSlot_)].used = tick_;
        return cache[size_t(lastSlot_)];
    }
    int victim = 0;
    for (int i = 0; i < kCacheBlocks; ++i) {
        if (fits(cache[size_t(i)])) {
            lastSlot_ = i;
            cache[size_t(i)].used = tick_;
            return cache[size_t(i)];
        }
        if (cache[size_t(i)].used < cache[size_t(victim)].used)
            victim = i;
    }

    RawBlock raw{};
    if (!stream_.read(qint64(b) * kBlockBytes, reinterpret_cast<char*>(raw.data()),
                      qint64(count) * qint64(sizeof(EntryRecord)))) {
        // The entries of an unreadable block show as empty ones; their positions still add up,
        // because they come from the block summaries, so the rest of the log stays in place.
        readFailed_ = true;
        raw = RawBlock{};
    }
    Decoded& d = cache[size_t(victim)];
    d.block = b;
    d.count = count;
    d.used = tick_;
    qint64 line = heads_[b].firstLine;
    qint64 chars = heads_[b].firstChar;
    for (int k = 0; k < count; ++k) {
        IndexedEntry& e = d.entries[size_t(k)];
        e.record = raw[size_t(k)];
        e.firstLine = line;
        e.firstChar = chars;
        qint64 lines = 0;
        qint64 n = 0;
        measure_(e.record, &lines, &n);
        line += lines;
        chars += n;
    }
    lastSlot_ = victim;
    return d;
}

IndexedEntry EntryIndex::at(qsizetype I) const
{
    return decoded(I / kBlockEntries).entries[size_t(I % kBlockEntries)];
}

const IndexedEntry* EntryIndex::block(qsizetype B, int* Count) const
{
    const Decoded& d = decoded(B);
    *Count = d.count;
    return d.entries.data();
}

qsizetype EntryIndex::find(qint64 value, qint64 Head::*headKey,
                           qint64 IndexedEntry::*entryKey) const
{
    const qsizetype b =
        heads_.upperBound(
            value, [&](qint64 v, const Head& h) { return v < h.*headKey; }, blockCount()) -
        1;
    if (b < 0)
        return 0;
    const Decoded& d = decoded(b);
    const IndexedEntry* end = d.entries.data() + d.count;
    const IndexedEntry* found =
        std::upper_bound(d.entries.data(), end, value,
                         [&](qint64 v, const IndexedEntry& e) { return v < e.*entryKey; });
    return b * kBlockEntries + qsizetype(found - d.entries.data()) - 1;
}

qsizetype EntryIndex::entryOfLine(qint64 Line) const
{
    return find(Line, &Head::firstLine, &IndexedEntry::firstLine);
}

qsizetype EntryIndex::entryOfChar(qint64 Offset) const
{
    return find(Offset, &Head::firstChar, &IndexedEntry::firstChar);
}

void EntryIndex::clear()
{
    stream_.clear();
    heads_.clear();
    size_ = 0;
}

void EntryIndex::resetReader()
{
    visible_ = 0;
    cache_.reset();
    readFailed_ = false;
}
