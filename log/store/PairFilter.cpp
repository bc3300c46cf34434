#include "PairFilter.h"

#include "LogStore.h"

#include <QElapsedTimer>

#include <algorithm>
#include <bit>

namespace {

constexpr int kBlock = EntryIndex::kBlockEntries;
static_assert(kBlock == 128, "a block's entries are two 64-bit masks");

void setBit(quint64* mask, int bit)
{
    mask[bit >> 6] |= quint64(1) << (bit & 63);
}

// The lowest set bit of the mask at From or above, or kBlock when there is none.
int nextBit(const quint64* mask, int from)
{
    for (int word = from >> 6; word < 2; ++word) {
        const int shift = word == (from >> 6) ? (from & 63) : 0;
        const quint64 bits = shift < 64 ? mask[word] >> shift << shift : 0;
        if (bits)
            return word * 64 + std::countr_zero(bits);
    }
    return kBlock;
}

// The set bits of the mask below Bit.
int bitsBelow(const quint64* mask, int bit)
{
    const quint64 low = bit >= 64 ? mask[0] : mask[0] & ((quint64(1) << bit) - 1);
    const quint64 high = bit <= 64 ? 0 : mask[1] & ((quint64(1) << (bit - 64)) - 1);
    return std::popcount(low) + std::popcount(high);
}

qint64 longestLine(const EntryLayout& layout)
{
    return std::max(layout.titleLength, layout.lineLength(layout.firstBodyLine()));
}

} // namespace

void PairFilter::reset()
{
    hits_.clear();
    hits_.shrink_to_fit();
    front_ = {};
    back_ = {};
    maxLineLength_ = 0;
    generation_ = store_.generation();
    ++epoch_;
}

void PairFilter::start(quint32 Pair, bool FromFirst)
{
    pair_ = Pair;
    reset();
    const qsizetype entries = store_.entryCount();
    firstForwardBlock_ = FromFirst || entries == 0 ? 0 : (entries - 1) / kBlock;
    forwardEntry_ = firstForwardBlock_ * kBlock;
    backwardBlock_ = firstForwardBlock_;
}

bool PairFilter::complete() const
{
    return generation_ == store_.generation() && backwardBlock_ == 0 &&
           forwardEntry_ >= store_.entryCount();
}

bool PairFilter::stale() const
{
    return generation_ != store_.generation();
}

double PairFilter::progress() const
{
    const qsizetype entries = store_.entryCount();
    if (entries == 0)
        return 1.0;
    const qsizetype left = backwardBlock_ * qsizetype(kBlock) + (entries - forwardEntry_);
    return 1.0 - double(std::min(left, entries)) / double(entries);
}

bool PairFilter::step(qint64 BudgetNs)
{
    if (generation_ != store_.generation()) {
        // The store was emptied: its new entries are all after the point the search began.
        reset();
        firstForwardBlock_ = 0;
        forwardEntry_ = 0;
        backwardBlock_ = 0;
    }
    QElapsedTimer clock;
    clock.start();
    // The newest entries first, a block at a time: they are at the tail, where the view looks.
    while (forwardEntry_ < store_.entryCount()) {
        const qsizetype blockEnd = (forwardEntry_ / kBlock + 1) * kBlock;
        scanForward(std::min(blockEnd, store_.entryCount()));
        if (clock.nsecsElapsed() >= BudgetNs)
            return complete();
    }
    while (backwardBlock_ > 0) {
        scanBackwardBlock();
        if (clock.nsecsElapsed() >= BudgetNs)
            break;
    }
    return complete();
}

void PairFilter::scanForward(qsizetype to)
{
    while (forwardEntry_ < to) {
        const qsizetype block = forwardEntry_ / kBlock;
        int n = 0;
        const IndexedEntry* entries = store_.indexBlock(block, &n);
        const int end = int(std::min<qsizetype>(n, to - block * kBlock));
        for (int k = int(forwardEntry_ - block * kBlock); k < end; ++k) {
            const EntryRecord& record = entries[k].record;
            if (record.origin().pair != pair_)
                continue;
            if (hits_.empty() || hits_.back().block != block)
                hits_.push_back(Hit{block, {0, 0}, back_});
            setBit(hits_.back().mask, k);
            const EntryLayout layout = store_.layoutOf(record);
            back_.entry += 1;
            back_.line += layout.lineCount();
            back_.chars += layout.charCount();
            maxLineLength_ = std::max(maxLineLength_, longestLine(layout));
        }
        forwardEntry_ = block * kBlock + end;
        if (end < kBlock && forwardEntry_ < to)
            break; // the store shows no more of this block yet
    }
}

bool PairFilter::scanBackwardBlock()
{
    // Backward the system does not read ahead, so the blocks below are asked for a batch at a
    // time, well before they are needed.
    constexpr qsizetype kAhead = 256;
    if (backwardBlock_ % kAhead == 0 || backwardBlock_ == firstForwardBlock_) {
        const qsizetype from = std::max<qsizetype>(0, backwardBlock_ - 2 * kAhead);
        store_.prefetchIndexBlocks(from, backwardBlock_ - from);
    }
    const qsizetype block = --backwardBlock_;
    int n = 0;
    const IndexedEntry* entries = store_.indexBlock(block, &n);
    Hit hit{block, {0, 0}, {}};
    Counts found;
    for (int k = 0; k < n; ++k) {
        const EntryRecord& record = entries[k].record;
        if (record.origin().pair != pair_)
            continue;
        setBit(hit.mask, k);
        const EntryLayout layout = store_.layoutOf(record);
        found.entry += 1;
        found.line += layout.lineCount();
        found.chars += layout.charCount();
        maxLineLength_ = std::max(maxLineLength_, longestLine(layout));
    }
    if (found.entry == 0)
        return false;
    front_.entry -= found.entry;
    front_.line -= found.line;
    front_.chars -= found.chars;
    hit.first = front_;
    hits_.push_front(hit);
    ++epoch_;
    return true;
}

PairFilter::Place PairFilter::placeIn(size_t hit, int bit, const Counts& at) const
{
    return Place{qsizetype(hits_[hit].block * kBlock + bit), qsizetype(at.entry - front_.entry),
                 at.line - front_.line, at.chars - front_.chars};
}

template <class Key> PairFilter::Place PairFilter::find(qint64 value, Key key) const
{
    if (hits_.empty())
        return Place{};
    const qint64 target = value + key(front_, 0, 0, 0);
    // The last block whose first entry starts at or before the target.
    auto it = std::upper_bound(hits_.begin(), hits_.end(), target,
                               [&](qint64 v, const Hit& h) { return v < key(h.first, 0, 0, 0); });
    if (it != hits_.begin())
        --it;
    const size_t hit = size_t(it - hits_.begin());
    Counts at = it->first;
    int bit = nextBit(it->mask, 0);
    for (;;) {
        const EntryLayout layout = store_.entryLayout(qsizetype(it->block * kBlock + bit));
        const int next = nextBit(it->mask, bit + 1);
        const qint64 size = key(Counts{}, 1, layout.lineCount(), layout.charCount());
        if (target < key(at, 0, 0, 0) + size || next >= kBlock)
            return placeIn(hit, bit, at);
        at.entry += 1;
        at.line += layout.lineCount();
        at.chars += layout.charCount();
        bit = next;
    }
}

PairFilter::Place PairFilter::entryAt(qsizetype I) const
{
    return find(I, [](const Counts& c, qint64 e, qint64, qint64) { return c.entry + e; });
}

PairFilter::Place PairFilter::entryOfLine(qint64 Line) const
{
    return find(Line, [](const Counts& c, qint64, qint64 l, qint64) { return c.line + l; });
}

PairFilter::Place PairFilter::entryOfChar(qint64 Offset) const
{
    return find(Offset, [](const Counts& c, qint64, qint64, qint64 ch) { return c.chars + ch; });
}

qsizetype PairFilter::filteredAtOrAfter(qsizetype Entry) const
{
    const qint64 block = Entry / kBlock;
    const auto it = std::lower_bound(hits_.begin(), hits_.end(), block,
                                     [](const Hit& h, qint64 b) { return h.block < b; });
    if (it == hits_.end())
        return entryCount();
    if (it->block > block)
        return qsizetype(it->first.entry - front_.entry);
    const int bit = int(Entry % kBlock);
    if (nextBit(it->mask, bit) >= kBlock) {
        const auto after = it + 1;
        return after == hits_.end() ? entryCount() : qsizetype(after->first.entry - front_.entry);
    }
    return qsizetype(it->first.entry + bitsBelow(it->mask, bit) - front_.entry);
}

PairFilter::Place PairFilter::next(const Place& P) const
{
    const qint64 block = P.entry / kBlock;
    const EntryLayout layout = store_.entryLayout(P.entry);
    const Counts at{P.filtered + 1 + front_.entry, P.firstLine + layout.lineCount() + front_.line,
                    P.firstChar + layout.charCount() + front_.chars};
    auto it = std::lower_bound(hits_.begin(), hits_.end(), block,
                               [](const Hit& h, qint64 b) { return h.block < b; });
    int bit = nextBit(it->mask, int(P.entry % kBlock) + 1);
    if (bit >= kBlock) {
        ++it;
        bit = nextBit(it->mask, 0);
    }
    return placeIn(size_t(it - hits_.begin()), bit, at);
}

qint64 PairFilter::memoryBytes() const
{
    return qint64(hits_.size() * sizeof(Hit)) + qint64(sizeof(*this));
}
