#pragma once

#include "SpillFile.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Why a spill stream stopped taking bytes.
enum class SpillFailure
{
    None,
    CannotOpen,  // the file could not be created
    DiskFull,    // ENOSPC or EDQUOT
    DiskReserve, // the write would leave less free than the reserve
    SizeLimit,   // EFBIG, or the configured bound on the file
    WriteFailed, // any other write error
    OutOfMemory, // a staging buffer could not be allocated
    TooSlow      // the disk took nothing for longer than the wait bound
};

// An append-only byte stream kept in a spill file, written by a thread of its own.
//
// Design. The appending thread copies the bytes into large staging buffers (mapped pages of a few
// MiB each); a full buffer goes to the writer thread, which writes it with one positional write
// and hands it back for reuse. So the relay's thread never waits for the disk: when the kernel
// throttles a writer because too many pages are dirty, it is this thread that sleeps. Only when
// its usual staging buffers are all waiting for the disk does an append wait, for at most its wait
// allowance in one turn of the event loop, which is what slows a relay down to the disk's rate;
// past that it takes extra buffers up to a hard limit, and only when those are gone too does it
// report TooSlow rather than stall the window. Bytes not yet written are read from the buffers that
// hold them, everything else with pread, so nothing of the file is mapped and resident memory stays
// at the staging buffers' size whatever the file's. The rejected alternatives: writing from the GUI
// thread (a throttled write() stalls it for hundreds of milliseconds), and a mapped file (its
// pages count as resident memory while mapped, and a full disk turns into SIGBUS).
//
// The writer also keeps the file's share of the page cache in hand: when more than the write-back
// window has been written and not yet waited for, it waits for the oldest range to reach the disk
// and drops it from the page cache. So a transfer that the page cache can hold (the window is 2 GiB
// of data) runs at the page cache's speed, a longer one at the disk's, in steady steps of one
// buffer, instead of in the long pauses with which the kernel throttles a writer that has dirtied
// too much; and 20 GiB of log does not push everyone else's files out of the page cache.
//
// Threads. One thread appends at a time (the caller serialises appenders); one other thread may
// read at the same time, below an end that the appender has published to it (with release). The
// reader takes no lock the appender takes: bytes the writer has written (written(), read with
// acquire) come from the file with pread, the rest from the staging buffers through a fixed table
// of slots, one per buffer, each with the range its buffer holds now. The reader announces the
// slot it copies from in one hazard word before it checks the slot's range again; the appender
// retires a buffer's range (to -1) when the writer is done with it and, before it fills the buffer
// at a new offset, looks at the hazard word: a buffer the reader may be copying from is passed
// over for another one, never waited for. Both sides use sequentially consistent operations on
// the hazard word and the range's start, so either the appender sees the reader's hazard, or the
// reader sees the retired range and reads the bytes from the file. The rejected alternatives: a
// mutex around the buffers (the reader's cold reads would hold up the relay), and a shared_ptr
// per read (a reference count that every append would have to look at).
//
// A write that fails keeps its buffer: the bytes stay readable, the stream reports the failure,
// and the writer retries every kRetryMs, so that the stream recovers by itself once space
// returns. clear() gives the disk space back at once (the file is truncated, then closed when the
// writer lets go of it) and the staging memory too.
class SpillStream
{
public:
    static constexpr int kWaitWindowMs = 100;
    static constexpr int kRetryMs = 1000;

    // SoftBuffers staging buffers are used freely; up to MaxBuffers only after a wait. At most
    // WritebackWindow written bytes are left for the kernel to write back in its own time. An
    // append waits for the disk for at most WaitMs in one turn of the event loop. The writer thread
    // is named ThreadName.
    SpillStream(qint64 BufferSize, int SoftBuffers, int MaxBuffers, qint64 WritebackWindow,
                int WaitMs, const char* ThreadName);
    ~SpillStream();
    SpillStream(const SpillStream&) = delete;
    SpillStream& operator=(const SpillStream&) = delete;

    void setLimits(const SpillSettings& Settings);
    void setFolder(const QString& Folder) { folder_ = Folder; }

    // Appends Size bytes. False when the stream cannot take them (appendFailure() says why); a part
    // of them may then have been taken, which the caller must not refer to. May throw
    // std::bad_alloc when a staging buffer cannot be had, with the same consequence.
    bool append(const char* Bytes, qint64 Size)
    {
        if (current_ && Size <= bufferSize_ - currentUsed_ &&
            qsizetype(staged_.size()) < softBuffers_) {
            std::memcpy(current_->data + currentUsed_, Bytes, size_t(Size));
            currentUsed_ += Size;
            size_ += Size;
            slots_[size_t(current_->slot)].end.store(size_, std::memory_order_release);
            return true;
        }
        return appendSlow(Bytes, Size);
    }
    // Reads Size bytes from Offset, which must lie below an end the appender has published to the
    // calling thread; false when the file cannot be read (errno in *Error). One reading thread at
    // a time, beside the appending one (see above).
    bool read(qint64 Offset, char* Out, qint64 Size, int* Error = nullptr) const;
    // Starts a new turn of the calling thread's event loop, with a full allowance for its waits.
    // The allowance is kept per thread, so that each thread that appends is slowed within its own
    // turns, and no thread's turn ends another's.
    void newTurn();
    // Whether a staging buffer is at hand for the next append, allocating one if need be; for a
    // log that stopped because an allocation failed, to see whether memory has come back.
    bool reserveBuffer();
    // Starts reading the part of the range that is on disk, so that several reads that follow
    // wait for the disk once rather than one after another; for the reading thread.
    void willNeed(qint64 Offset, qint64 Size) const;
    // Hands a partly filled buffer to the writer, so that an idle stream reaches the disk.
    void flush();
    // Takes back the buffers that the writer is done with.
    void collect();
    void clear();

    qint64 size() const { return size_; }
    qint64 writtenBytes() const { return written_.load(std::memory_order_acquire); }
    qint64 stagingBytes() const
    {
        return qint64(allocatedCount_.load(std::memory_order_relaxed)) * bufferSize_;
    }
    // The failure of the last append that returned false.
    SpillFailure appendFailure() const { return appendFailure_; }
    // The writer's failure, which lasts until a retry succeeds; None while it writes.
    SpillFailure writeFailure() const
    {
        return SpillFailure(writerFailure_.load(std::memory_order_acquire));
    }
    int failureErrno() const { return writerErrno_.load(std::memory_order_relaxed); }
    // Whether the writer has bytes that it could not write yet.
    bool backlog() const { return !staged_.empty(); }
    // Drops the written pages of the file from the page cache (benchmarks of cold reads); for the
    // appending side.
    void dropCache() const;

private:
    struct Buffer
    {
        explicit Buffer(qint64 size);
        ~Buffer();
        Buffer(const Buffer&) = delete;
        Buffer& operator=(const Buffer&) = delete;

        char* data = nullptr;
        qint64 size = 0;
        int slot = -1; // its place in slots_
    };
    // The range a buffer holds, for the reader: [begin, end) of the stream, begin -1 when the
    // buffer holds nothing the reader may copy.
    struct Slot
    {
        std::atomic<qint64> begin{-1};
        std::atomic<qint64> end{-1};
        std::atomic<char*> data{nullptr};
    };
    static constexpr int kNoSlot = -1;
    using BufferPtr = std::shared_ptr<Buffer>;
    struct Job
    {
        BufferPtr buffer;
        std::shared_ptr<SpillFile> file;
        qint64 offset = 0;
        qint64 size = 0;
        quint64 generation = 0;
    };

    bool appendSlow(const char* bytes, qint64 size);
    bool nextBuffer();
    void waitForDisk();
    void handOff();
    BufferPtr allocate();
    void occupy(const BufferPtr& buffer, qint64 offset);
    void retire(const Buffer& buffer);
    bool readStaged(qint64 offset, char* out, qint64 size, qint64* done) const;
    void run();
    SpillFailure writeJob(const Job& job, const SpillSettings& limits, int* error) const;
    void writtenBack(const Job& job);

    // Writer thread only: written ranges whose write-back has not been waited for.
    struct Range
    {
        std::shared_ptr<SpillFile> file;
        qint64 offset = 0;
        qint64 size = 0;
    };
    std::deque<Range> unsettled_;
    qint64 unsettledBytes_ = 0;

    const qint64 bufferSize_;
    const int softBuffers_;
    const qint64 writebackWindow_;
    const std::chrono::milliseconds waitAllowance_;
    const int maxBuffers_;
    QString folder_;
    std::shared_ptr<SpillFile> file_;
    // The file as the reader sees it; set by the appender before it publishes bytes in it.
    std::atomic<SpillFile*> readFile_{nullptr};
    // One slot per buffer that may exist, one more for a buffer passed over for the hazard.
    std::unique_ptr<Slot[]> slots_;
    // The slot the reader is copying from now, kNoSlot when none.
    mutable std::atomic<int> hazard_{kNoSlot};
    std::atomic<int> allocatedCount_{0};

    // The appending side only (one appender at a time, under the store's append mutex, which
    // readers never take).
    BufferPtr current_;
    qint64 currentOffset_ = 0;
    qint64 currentUsed_ = 0;
    std::deque<Job> staged_; // handed to the writer, not yet taken back, in file order
    std::vector<BufferPtr> free_;
    int allocated_ = 0;
    qint64 size_ = 0;
    SpillFailure appendFailure_ = SpillFailure::None;

    // Shared with the writer thread, under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable wake_; // the writer waits for jobs
    std::condition_variable done_; // an appender waits for a buffer
    std::deque<Job> queue_;
    // What clear() let go of: truncating a large file and unmapping the buffers takes the kernel
    // a while (about 0.1 s per GiB), so the writer does it rather than the thread that cleared.
    std::vector<std::shared_ptr<SpillFile>> releasedFiles_;
    std::vector<BufferPtr> releasedBuffers_;
    SpillSettings limits_;
    std::atomic<int> writerFailure_{int(SpillFailure::None)};
    std::atomic<int> writerErrno_{0};
    quint64 generation_ = 0;
    bool stop_ = false;
    std::atomic<qint64> written_{0};
    std::thread thread_;
};
