#pragma once

#include <atomic>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// The mutex that threads appending to the log take in turn: one word that a waiter spins on for
// a while, then yields the processor for a while, and only then sleeps on (a futex, through
// std::atomic::wait).
//
// An append holds it for a fraction of a microsecond, while putting a waiter to sleep and waking
// it again costs two system calls and several microseconds, and the wake-up is paid by the thread
// that lets go. With a few appenders queued, a waiter's turn comes after a few holders, a few
// microseconds, so the spin lasts about that long (glibc's adaptive mutex gives up after about a
// hundred rounds and spent most of a four-thread run in futex calls); the yields then let a holder
// that was descheduled on a busy machine run again; a waiter sleeps only when the mutex is held
// for long (an append that waits for the disk, a clear). The rejected alternatives: a pure spin
// lock, which burns a core whenever a holder is descheduled or waits for the disk inside, and a
// queue lock, which hands the mutex over in a fixed order at the cost of a node per waiter and
// stalls all behind a waiter that is not running. The word is 0 when free, 1 when held, 2 when
// held with a sleeper to wake. BasicLockable, so std::lock_guard takes it.
class AppendMutex
{
public:
    AppendMutex() = default;
    AppendMutex(const AppendMutex&) = delete;
    AppendMutex& operator=(const AppendMutex&) = delete;

    bool try_lock()
    {
        int expected = 0;
        return state_.load(std::memory_order_relaxed) == 0 &&
               state_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }

    void lock()
    {
        if (try_lock())
            return;
        for (int i = 0; i < kSpins; ++i) {
            pause();
            if (try_lock())
                return;
        }
        for (int i = 0; i < kYields; ++i) {
            std::this_thread::yield();
            if (try_lock())
                return;
        }
        while (state_.exchange(2, std::memory_order_acquire) != 0)
            state_.wait(2, std::memory_order_relaxed);
    }

    void unlock()
    {
        if (state_.exchange(0, std::memory_order_release) == 2)
            state_.notify_one();
    }

    // One round of a spin: tells the processor that this thread waits for another one.
    static void pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#else
        std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
    }

private:
    static constexpr int kSpins = 4000;
    static constexpr int kYields = 16;

    std::atomic<int> state_{0};
};
