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
static_assert(kIndexBufferBytes % EntryIndex::kBlockBytes == 0,
              "a block never spans two staging buffers, so appending one is all or nothing");

} // namespace

EntryIndex::EntryIndex(Measure MeasureEntry)
    : measure_(std::move(MeasureEntry)), stream_(kIndexBufferBytes, kIndexBuffers, kIndexMaxBuffers,
                                                 kIndexWritebackWindow, kIndexWaitMs, "log index")
{
}

void EntryIndex::push(const EntryRecord& Record, qint64 FirstLine, qint64 FirstChar)
{
    if (tailCount_ == kBlockEntries) {
        // The full tail moves out only now, so that back() stays valid until a new entry comes.
        RawBlock& raw = outgoing_;
        for (int k = 0; k < kBlockEntries; ++k)
            raw[size_t(k)] = tail_[size_t(k)].record;
        heads_.push_back(Head{tail_[0].firstLine, tail_[0].firstChar});
        try {
            const bool written =
                pending_.empty() &&
                stream_.append(reinterpret_cast<const char*>(raw.data()), kBlockBytes);
            if (!written) {
                pending_.push_back(raw);
                if (pending_.size() == 1)
                    firstPending_ = heads_.size() - 1;
            }
        } catch (...) {
            heads_.pop_back();
            throw;
        }
        tailCount_ = 0;
    }
    tail_[size_t(tailCount_)] = IndexedEntry{Record, FirstLine, FirstChar};
    ++tailCount_;
    ++size_;
}

bool EntryIndex::flushPending()
{
    while (!pending_.empty()) {
        if (!stream_.append(reinterpret_cast<const char*>(pending_.front().data()), kBlockBytes))
            return false;
        pending_.pop_front();
        ++firstPending_;
    }
    return true;
}

const EntryIndex::Decoded& EntryIndex::decoded(qsizetype b) const
{
    if (!cache_)
        cache_ = std::make_unique<std::array<Decoded, kCacheBlocks>>();
    auto& cache = *cache_;
    ++tick_;
    if (cache[size_t(lastSlot_)].block == b) {
        cache[size_t(lastSlot_)].used = tick_;
        return cache[size_t(lastSlot_)];
    }
    int victim = 0;
    for (int i = 0; i < kCacheBlocks; ++i) {
        if (cache[size_t(i)].block == b) {
            lastSlot_ = i;
            cache[size_t(i)].used = tick_;
            return cache[size_t(i)];
        }
        if (cache[size_t(i)].used < cache[size_t(victim)].used)
            victim = i;
    }

    RawBlock raw{};
    if (!pending_.empty() && b >= firstPending_) {
        raw = pending_[size_t(b - firstPending_)];
    } else if (!stream_.read(qint64(b) * kBlockBytes, reinterpret_cast<char*>(raw.data()),
                             kBlockBytes)) {
        // The entries of an unreadable block show as empty ones; their positions still add up,
        // because they come from the block summaries, so the rest of the log stays in place.
        readFailed_ = true;
        raw = RawBlock{};
    }
    Decoded& d = cache[size_t(victim)];
    d.block = b;
    d.used = tick_;
    qint64 line = heads_[b].firstLine;
    qint64 chars = heads_[b].firstChar;
    for (int k = 0; k < kBlockEntries; ++k) {
        IndexedEntry& e = d.entries[size_t(k)];
        e.record = raw[size_t(k)];
        e.firstLine = line;
        e.firstChar = chars;
        qint64 lines = 0;
        qint64 count = 0;
        measure_(e.record, &lines, &count);
        line += lines;
        chars += count;
    }
    lastSlot_ = victim;
    return d;
}

IndexedEntry EntryIndex::at(qsizetype I) const
{
    const qsizetype b = I / kBlockEntries;
    const auto k = size_t(I % kBlockEntries);
    if (b == heads_.size())
        return tail_[k];
    return decoded(b).entries[k];
}

const IndexedEntry* EntryIndex::block(qsizetype B, int* Count) const
{
    if (B == heads_.size()) {
        *Count = tailCount_;
        return tail_.data();
    }
    *Count = kBlockEntries;
    return decoded(B).entries.data();
}

qsizetype EntryIndex::find(qint64 value, qint64 Head::*headKey,
                           qint64 IndexedEntry::*entryKey) const
{
    const auto inBlock = [&](const IndexedEntry* entries, int count) {
        const IndexedEntry* end = entries + count;
        const IndexedEntry* found = std::upper_bound(
            entries, end, value, [&](qint64 v, const IndexedEntry& e) { return v < e.*entryKey; });
        return qsizetype(found - entries) - 1;
    };
    if (tailCount_ > 0 && value >= tail_[0].*entryKey)
        return heads_.size() * kBlockEntries + inBlock(tail_.data(), tailCount_);
    const qsizetype b =
        heads_.upperBound(
            value, [&](qint64 v, const Head& h) { return v < h.*headKey; }, heads_.size()) -
        1;
    if (b < 0)
        return 0;
    return b * kBlockEntries + inBlock(decoded(b).entries.data(), kBlockEntries);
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
    tailCount_ = 0;
    size_ = 0;
    pending_.clear();
    firstPending_ = 0;
    cache_.reset();
    readFailed_ = false;
}
