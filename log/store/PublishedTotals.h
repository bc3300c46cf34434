#pragma once

#include <QtGlobal>

#include <atomic>

// The totals of the log that readers go by: how many entries, lines and characters there are, the
// longest line, whether the last line is empty, the data bytes and the generation.
struct StoreTotals
{
    qsizetype entries = 0;
    qint64 lines = 0;
    qint64 chars = 0;
    qint64 maxLineLength = 0;
    bool lastLineEmpty = true;
    qint64 dataBytes = 0;
    quint64 generation = 0;
};

// What the store's reader sees of the log, and when: the totals as appenders publish them after
// each entry, the copy of them the reader goes by between two looks, and the generation the reader
// has asked appenders to clear to.
//
// Design. Appenders publish the totals as one snapshot under a sequence number that is odd while
// they change (a seqlock with one writer at a time, since appenders take the append mutex in
// turn); the even number is stored with release after the totals and after everything the entries
// below the count hold, and the reader loads it with acquire, retrying while it is odd or has
// moved, so it sees the totals of one moment together with every entry below the count they give.
// The reader does not go by the snapshot directly but by its own copy, taken when it catches up,
// so that everything it finds through the totals stays put between two catch-ups however many
// entries are appended meanwhile. A clear moves the reader's copy to an empty store of a new
// generation at once and leaves the generation as a request for the appending side; snapshots of
// an older generation are then passed over, so nothing the reader reads can go under it while the
// appending side lets the old entries go. The rejected alternatives: a mutex around the totals,
// which the reader would take while an appender holds it (and the reader must never wait for the
// relay), and totals as independent atomics without a sequence, where the reader could take the
// line count of one entry with the character count of the next and place a line wrongly.
//
// Threads. publish(), clearRequested() and requestedGeneration() are the appending side's, one
// appender at a time; the rest belongs to the reader's thread.
class PublishedTotals
{
public:
    // The appending side: makes Totals the snapshot readers take next.
    void publish(const StoreTotals& Totals)
    {
        // The totals are stored with release and loaded with acquire instead of being ordered by
        // fences: that keeps the odd number before them and the reader's second look at the
        // number after them just as well, costs nothing more on the machines we run on, and is a
        // form the thread sanitizer can follow.
        const quint64 sequence = sequence_.load(std::memory_order_relaxed);
        sequence_.store(sequence + 1, std::memory_order_relaxed);
        entries_.store(Totals.entries, std::memory_order_release);
        lines_.store(Totals.lines, std::memory_order_release);
        chars_.store(Totals.chars, std::memory_order_release);
        maxLineLength_.store(Totals.maxLineLength, std::memory_order_release);
        lastLineEmpty_.store(Totals.lastLineEmpty, std::memory_order_release);
        dataBytes_.store(Totals.dataBytes, std::memory_order_release);
        generation_.store(Totals.generation, std::memory_order_release);
        sequence_.store(sequence + 2, std::memory_order_release);
    }
    // Whether the reader has asked for a generation other than Generation, the appender's own: a
    // relaxed look, cheap enough for every entry.
    bool clearRequested(quint64 Generation) const
    {
        return requested_.load(std::memory_order_relaxed) != Generation;
    }
    // The generation the reader has asked for, with everything the reader let go of before it
    // asked.
    quint64 requestedGeneration() const { return requested_.load(std::memory_order_acquire); }

    // The reader's side: the totals it goes by, as of its last catchUp().
    const StoreTotals& visible() const { return visible_; }
    // Takes the snapshot published last; false, with nothing taken, when it is of a generation
    // the reader has cleared, since that is of nothing the reader shows.
    bool catchUp()
    {
        const StoreTotals now = load();
        if (now.generation < visible_.generation)
            return false;
        visible_ = now;
        return true;
    }
    // Whether the snapshot published last holds entries the reader does not go by yet.
    bool behind() const
    {
        const StoreTotals now = load();
        return now.generation >= visible_.generation && now.entries != visible_.entries;
    }
    // The reader's half of a clear: it goes by an empty store of the next generation from now
    // on, and asks the appending side for that generation. Whatever the reader lets go of must
    // be let go of before this call.
    void requestClear()
    {
        const quint64 generation = visible_.generation + 1;
        visible_ = StoreTotals{};
        visible_.generation = generation;
        requested_.store(generation, std::memory_order_release);
    }

private:
    StoreTotals load() const
    {
        for (;;) {
            const quint64 before = sequence_.load(std::memory_order_acquire);
            if (before & 1)
                continue;
            StoreTotals t;
            t.entries = qsizetype(entries_.load(std::memory_order_acquire));
            t.lines = lines_.load(std::memory_order_acquire);
            t.chars = chars_.load(std::memory_order_acquire);
            t.maxLineLength = maxLineLength_.load(std::memory_order_acquire);
            t.lastLineEmpty = lastLineEmpty_.load(std::memory_order_acquire);
            t.dataBytes = dataBytes_.load(std::memory_order_acquire);
            t.generation = generation_.load(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) == before)
                return t;
        }
    }

    std::atomic<quint64> sequence_{0};
    std::atomic<qint64> entries_{0};
    std::atomic<qint64> lines_{0};
    std::atomic<qint64> chars_{0};
    std::atomic<qint64> maxLineLength_{0};
    std::atomic<bool> lastLineEmpty_{true};
    std::atomic<qint64> dataBytes_{0};
    std::atomic<quint64> generation_{0};
    std::atomic<quint64> requested_{0};
    // The reader's thread only.
    StoreTotals visible_;
};
