#include "ReadCache.h"

#include "SpillStream.h"

#include <algorithm>
#include <cstring>

const char* ReadCache::page(const SpillStream& stream, qint64 number) const
{
    if (!memory_) {
        memory_.reset(new char[size_t(kPages * kPageBytes)]);
        pages_.assign(size_t(kPages), Page{});
    }
    ++tick_;
    if (pages_[size_t(last_)].number == number) {
        pages_[size_t(last_)].used = tick_;
        return memory_.get() + qint64(last_) * kPageBytes;
    }
    int victim = 0;
    for (int i = 0; i < kPages; ++i) {
        if (pages_[size_t(i)].number == number) {
            last_ = i;
            pages_[size_t(i)].used = tick_;
            return memory_.get() + qint64(i) * kPageBytes;
        }
        if (pages_[size_t(i)].used < pages_[size_t(victim)].used)
            victim = i;
    }
    char* slot = memory_.get() + qint64(victim) * kPageBytes;
    pages_[size_t(victim)].number = -1;
    if (!stream.read(number * kPageBytes, slot, kPageBytes))
        return nullptr;
    pages_[size_t(victim)] = Page{number, tick_};
    last_ = victim;
    return slot;
}

bool ReadCache::read(const SpillStream& Stream, qint64 End, qint64 Offset, char* Out,
                     qint64 Size) const
{
    bool ok = true;
    const qint64 wholePages = End / kPageBytes * kPageBytes;
    while (Size > 0) {
        if (Offset >= wholePages) {
            if (!Stream.read(Offset, Out, Size)) {
                std::memset(Out, 0, size_t(Size));
                return false;
            }
            return ok;
        }
        const qint64 number = Offset / kPageBytes;
        const qint64 within = Offset - number * kPageBytes;
        const qint64 n = std::min(Size, kPageBytes - within);
        // Reads of a page or more skip the cache, so that a Copy or an entry read back whole does
        // not push out the pages of the screen.
        if (within == 0 && n == kPageBytes && Size >= 2 * kPageBytes) {
            if (!Stream.read(Offset, Out, n)) {
                std::memset(Out, 0, size_t(n));
                ok = false;
            }
        } else if (const char* p = page(Stream, number)) {
            std::memcpy(Out, p + within, size_t(n));
        } else {
            std::memset(Out, 0, size_t(n));
            ok = false;
        }
        Offset += n;
        Out += n;
        Size -= n;
    }
    return ok;
}

bool ReadCache::holds(qint64 number) const
{
    for (const Page& p : pages_)
        if (p.number == number)
            return true;
    return false;
}

void ReadCache::prefetch(const SpillStream& Stream, qint64 End, qint64 Offset, qint64 Size) const
{
    if (Size <= 0 || Offset >= End)
        return;
    const qint64 first = Offset / kPageBytes;
    const qint64 last = (Offset + Size - 1) / kPageBytes;
    for (qint64 number = first; number <= last; ++number)
        if (!holds(number))
            Stream.willNeed(number * kPageBytes, kPageBytes);
}

void ReadCache::clear()
{
    memory_.reset();
    pages_.clear();
    tick_ = 0;
    last_ = 0;
}
