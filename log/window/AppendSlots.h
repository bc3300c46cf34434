#pragma once

#include "LogEntry.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <atomic>
#include <new>

// The entries that appending threads have handed to the log and that whoever holds the append
// mutex adds for them (flat combining).
//
// Design. An append takes a fraction of a microsecond, but when the append mutex passes from one
// core to another every line of the log's state it touches (the stamp, the store, its buffers,
// the pair book) follows it, which costs more than the append itself: four threads that took the
// mutex in turn logged fewer entries than one. So a thread first posts its entry in a slot of its
// own and then either takes the mutex and adds every posted entry (its own among them) in one go,
// with that state hot in its cache, or sees that a holder has added it meanwhile. Add stays
// synchronous: a thread returns only once its entry has its place, so "logged before it is sent"
// holds as before, and the times are still read in the order of the log. A slot holds a pointer to
// the caller's entry, valid because the caller waits; its state word is 0 when free, 1 when
// posted and 2 when added, and passes the entry with release and acquire. Each slot has a cache
// line of its own, so a waiter spins on its own line. A thread is given a slot at its first entry
// for the life of the log; threads beyond kSlots take the mutex as before. The rejected
// alternative, handing entries to a queue that a thread of the log drains, would end the
// guarantee that an entry is logged when Add returns.
class AppendSlots
{
public:
    static constexpr int kSlots = 64;
    static constexpr int kFree = 0;
    static constexpr int kPosted = 1;
    static constexpr int kAdded = 2;

    struct alignas(64) Slot
    {
        std::atomic<int> state{kFree};
        const LogEntry* entry = nullptr;
    };

    // A slot for the calling thread, or -1 when all are taken.
    int claim()
    {
        const int n = claimed_.fetch_add(1, std::memory_order_relaxed);
        if (n >= kSlots) {
            claimed_.store(kSlots, std::memory_order_relaxed);
            return -1;
        }
        return n;
    }
    Slot& operator[](int I) { return slots_[size_t(I)]; }
    // The number of slots given out so far, which the holder looks through.
    int claimed() const { return std::min(claimed_.load(std::memory_order_acquire), kSlots); }

private:
    std::array<Slot, kSlots> slots_;
    std::atomic<int> claimed_{0};
};
