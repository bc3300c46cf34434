#include "SpillStream.h"

#include "ThreadName.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace {

// What one thread has waited for one stream in its current turn.
struct TurnBudget
{
    const void* stream = nullptr;
    std::chrono::milliseconds waited{0};
    std::chrono::steady_clock::time_point start;
};

// The budgets of the streams the calling thread appends to; a thread appends to one store, two
// streams, so the list stays short, and the oldest goes when streams come and go (tests).
constexpr size_t kBudgetsPerThread = 8;
thread_local std::vector<TurnBudget> budgets;

TurnBudget& budgetOf(const void* stream)
{
    for (TurnBudget& budget : budgets) {
        if (budget.stream == stream)
            return budget;
    }
    if (budgets.size() >= kBudgetsPerThread)
        budgets.erase(budgets.begin());
    budgets.push_back(TurnBudget{stream, std::chrono::milliseconds(0), {}});
    return budgets.back();
}

} // namespace

// Staging memory is mapped directly rather than taken from the heap, so that clear() returns it
// to the system at once: the allocator would keep freed blocks of this size for reuse.
SpillStream::Buffer::Buffer(qint64 size) : size(size)
{
    void* p =
        ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    data = static_cast<char*>(p);
}

SpillStream::Buffer::~Buffer()
{
    ::munmap(data, size_t(size));
}

SpillStream::SpillStream(qint64 BufferSize, int SoftBuffers, int MaxBuffers, qint64 WritebackWindow,
                         int WaitMs, const char* ThreadName)
    : bufferSize_(BufferSize), softBuffers_(SoftBuffers), writebackWindow_(WritebackWindow),
      waitAllowance_(WaitMs), maxBuffers_(MaxBuffers), slots_(new Slot[size_t(MaxBuffers + 2)])
{
    thread_ = std::thread([this, ThreadName] {
        NameThisThread(ThreadName);
        run();
    });
}

SpillStream::~SpillStream()
{
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SpillStream::setLimits(const SpillSettings& Settings)
{
    {
        const std::lock_guard lock(mutex_);
        limits_ = Settings;
    }
    // A stream that stopped on a limit retries at once under the new one.
    wake_.notify_all();
}

SpillStream::BufferPtr SpillStream::allocate()
{
    qint64 bound = -1;
    {
        const std::lock_guard lock(mutex_);
        bound = limits_.maxStagingBytes;
    }
    if ((bound >= 0 && qint64(allocated_ + 1) * bufferSize_ > bound) ||
        allocated_ >= maxBuffers_ + 2)
        throw std::bad_alloc();
    auto buffer = std::make_shared<Buffer>(bufferSize_);
    buffer->slot = allocated_;
    slots_[size_t(buffer->slot)].data.store(buffer->data, std::memory_order_relaxed);
    ++allocated_;
    allocatedCount_.store(allocated_, std::memory_order_relaxed);
    return buffer;
}

void SpillStream::occupy(const BufferPtr& buffer, qint64 offset)
{
    Slot& slot = slots_[size_t(buffer->slot)];
    slot.end.store(offset, std::memory_order_relaxed);
    slot.begin.store(offset, std::memory_order_release);
}

void SpillStream::retire(const Buffer& buffer)
{
    slots_[size_t(buffer.slot)].begin.store(-1, std::memory_order_seq_cst);
}

bool SpillStream::appendSlow(const char* Bytes, qint64 Size)
{
    // Behind: more buffers wait for the disk than the usual ones. Every turn of the event loop
    // then waits a little for the disk before it goes on, so the relay slows down to the disk's
    // rate and the extra buffers last through a long pause of the disk.
    if (qsizetype(staged_.size()) >= softBuffers_) {
        collect();
        if (qsizetype(staged_.size()) >= softBuffers_)
            waitForDisk();
    }
    while (Size > 0) {
        if (!current_ || currentUsed_ == bufferSize_) {
            if (!nextBuffer())
                return false;
        }
        const qint64 n = std::min(Size, bufferSize_ - currentUsed_);
        std::memcpy(current_->data + currentUsed_, Bytes, size_t(n));
        currentUsed_ += n;
        size_ += n;
        slots_[size_t(current_->slot)].end.store(size_, std::memory_order_release);
        Bytes += n;
        Size -= n;
    }
    return true;
}

void SpillStream::waitForDisk()
{
    // The waits of one turn of the event loop (or of one window of kWaitWindowMs, where nothing
    // reports turns) add up to the wait allowance at most, so the window never freezes for long.
    const auto now = std::chrono::steady_clock::now();
    TurnBudget& turn = budgetOf(this);
    if (now - turn.start > std::chrono::milliseconds(kWaitWindowMs))
        newTurn();
    const auto budget = waitAllowance_ - turn.waited;
    if (budget.count() <= 0 || staged_.empty())
        return;
    const qint64 needed = staged_.front().offset + staged_.front().size;
    {
        std::unique_lock lock(mutex_);
        done_.wait_for(lock, budget, [&] {
            return written_.load(std::memory_order_acquire) >= needed ||
                   writerFailure_.load() != int(SpillFailure::None);
        });
    }
    turn.waited += std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - now) +
                   std::chrono::milliseconds(1);
    collect();
}

bool SpillStream::nextBuffer()
{
    if (!file_) {
        auto file = std::make_shared<SpillFile>();
        const int error = file->open(folder_);
        if (error != 0) {
            appendFailure_ = SpillFailure::CannotOpen;
            writerErrno_ = error;
            return false;
        }
        file_ = std::move(file);
        readFile_.store(file_.get(), std::memory_order_release);
    }
    if (current_ && currentUsed_ > 0)
        handOff();
    collect();
    if (free_.empty() && allocated_ >= softBuffers_) {
        if (writeFailure() != SpillFailure::None) {
            appendFailure_ = writeFailure();
            return false;
        }
        // The usual buffers all wait for the disk: wait a little for the oldest, which is what
        // paces the relay to the disk's rate; beyond the wait the stream takes more buffers, up
        // to its hard limit, to ride out a disk that pauses instead of stopping the log.
        waitForDisk();
        if (free_.empty() && allocated_ >= maxBuffers_) {
            appendFailure_ =
                writeFailure() != SpillFailure::None ? writeFailure() : SpillFailure::TooSlow;
            return false;
        }
    }
    // The reader may still be copying from one retired buffer (see the design); that one waits in
    // the free list for a later turn, and another is taken, or made.
    const int busy = hazard_.load(std::memory_order_seq_cst);
    const auto usable = std::find_if(free_.rbegin(), free_.rend(),
                                     [busy](const BufferPtr& b) { return b->slot != busy; });
    if (usable != free_.rend()) {
        current_ = std::move(*usable);
        free_.erase(std::next(usable).base());
    } else {
        current_ = allocate();
    }
    currentOffset_ = size_;
    currentUsed_ = 0;
    occupy(current_, currentOffset_);
    return true;
}

void SpillStream::newTurn()
{
    TurnBudget& turn = budgetOf(this);
    turn.waited = std::chrono::milliseconds(0);
    turn.start = std::chrono::steady_clock::now();
}

bool SpillStream::reserveBuffer()
{
    collect();
    if ((current_ && currentUsed_ < bufferSize_) || !free_.empty())
        return true;
    if (allocated_ >= maxBuffers_)
        return false;
    try {
        free_.push_back(allocate());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void SpillStream::handOff()
{
    Job job{std::move(current_), file_, currentOffset_, currentUsed_, 0};
    {
        const std::lock_guard lock(mutex_);
        job.generation = generation_;
        queue_.push_back(job);
    }
    wake_.notify_one();
    staged_.push_back(std::move(job));
    current_.reset();
    currentOffset_ = size_;
    currentUsed_ = 0;
}

void SpillStream::flush()
{
    if (current_ && currentUsed_ > 0)
        handOff();
}

void SpillStream::collect()
{
    const qint64 written = written_.load(std::memory_order_acquire);
    while (!staged_.empty() && staged_.front().offset + staged_.front().size <= written) {
        retire(*staged_.front().buffer);
        free_.push_back(std::move(staged_.front().buffer));
        staged_.pop_front();
    }
}

void SpillStream::clear()
{
    {
        const std::lock_guard lock(mutex_);
        ++generation_;
        queue_.clear();
        writerFailure_ = int(SpillFailure::None);
        written_.store(0, std::memory_order_release);
        if (file_)
            releasedFiles_.push_back(std::move(file_));
        for (Job& job : staged_)
            releasedBuffers_.push_back(std::move(job.buffer));
        for (BufferPtr& buffer : free_)
            releasedBuffers_.push_back(std::move(buffer));
        if (current_)
            releasedBuffers_.push_back(std::move(current_));
    }
    wake_.notify_all();
    // Clearing never overlaps a read (see LogStore), so the slots can be emptied at once.
    readFile_.store(nullptr, std::memory_order_release);
    for (int i = 0; i < maxBuffers_ + 2; ++i) {
        slots_[size_t(i)].begin.store(-1, std::memory_order_seq_cst);
        slots_[size_t(i)].end.store(-1, std::memory_order_relaxed);
        slots_[size_t(i)].data.store(nullptr, std::memory_order_relaxed);
    }
    file_.reset();
    staged_.clear();
    free_.clear();
    current_.reset();
    allocated_ = 0;
    allocatedCount_.store(0, std::memory_order_relaxed);
    size_ = 0;
    currentOffset_ = 0;
    currentUsed_ = 0;
    appendFailure_ = SpillFailure::None;
}

bool SpillStream::readStaged(qint64 offset, char* out, qint64 size, qint64* done) const
{
    for (int i = 0; i < maxBuffers_ + 2; ++i) {
        const Slot& slot = slots_[size_t(i)];
        const qint64 begin = slot.begin.load(std::memory_order_acquire);
        if (begin < 0 || offset < begin || offset >= slot.end.load(std::memory_order_acquire))
            continue;
        // Announced first, checked again after: an appender that has not seen the announcement
        // retired the range before the check, which then fails.
        hazard_.store(i, std::memory_order_seq_cst);
        if (slot.begin.load(std::memory_order_seq_cst) != begin) {
            hazard_.store(kNoSlot, std::memory_order_release);
            return false;
        }
        const qint64 n = std::min(size, slot.end.load(std::memory_order_acquire) - offset);
        std::memcpy(out, slot.data.load(std::memory_order_relaxed) + (offset - begin), size_t(n));
        hazard_.store(kNoSlot, std::memory_order_release);
        *done = n;
        return true;
    }
    return false;
}

bool SpillStream::read(qint64 Offset, char* Out, qint64 Size, int* Error) const
{
    while (Size > 0) {
        const qint64 written = written_.load(std::memory_order_acquire);
        qint64 n = 0;
        if (Offset < written) {
            n = std::min(Size, written - Offset);
            const SpillFile* file = readFile_.load(std::memory_order_acquire);
            const int error = file ? file->readAt(Offset, Out, n) : EIO;
            if (error != 0) {
                if (Error)
                    *Error = error;
                return false;
            }
        } else if (!readStaged(Offset, Out, Size, &n)) {
            // The buffer was retired meanwhile, which it is only once the writer has written it,
            // so the bytes are now in the file; a range in neither place was never published.
            if (written_.load(std::memory_order_acquire) == written) {
                if (Error)
                    *Error = EIO;
                return false;
            }
            continue;
        }
        Offset += n;
        Out += n;
        Size -= n;
    }
    return true;
}

void SpillStream::willNeed(qint64 Offset, qint64 Size) const
{
    const qint64 written = written_.load(std::memory_order_acquire);
    const SpillFile* file = readFile_.load(std::memory_order_acquire);
    if (file && Offset < written)
        file->willNeed(Offset, std::min(Size, written - Offset));
}

void SpillStream::dropCache() const
{
    if (file_)
        file_->dropCache();
}

SpillFailure SpillStream::writeJob(const Job& job, const SpillSettings& limits, int* error) const
{
    *error = 0;
    if (limits.maxBytes >= 0 && job.offset + job.size > limits.maxBytes) {
        *error = EFBIG;
        return SpillFailure::SizeLimit;
    }
    qint64 free = -1;
    qint64 total = -1;
    job.file->diskSpace(&free, &total);
    if (free >= 0) {
        const qint64 reserve =
            std::max(limits.reserveBytes, total / 100 * qint64(std::max(0, limits.reservePercent)));
        if (free - job.size < reserve) {
            *error = ENOSPC;
            return SpillFailure::DiskReserve;
        }
    }
    *error = job.file->writeAt(job.offset, job.buffer->data, job.size);
    switch (*error) {
    case 0:
        return SpillFailure::None;
    case ENOSPC:
    case EDQUOT:
        return SpillFailure::DiskFull;
    case EFBIG:
        return SpillFailure::SizeLimit;
    default:
        return SpillFailure::WriteFailed;
    }
}

void SpillStream::writtenBack(const Job& job)
{
    // The kernel writes the window back in its own time; only ranges older than the window are
    // waited for, so a transfer that the page cache holds never waits for the disk.
    unsettled_.push_back(Range{job.file, job.offset, job.size});
    unsettledBytes_ += job.size;
    while (unsettledBytes_ > writebackWindow_ && !unsettled_.empty()) {
        const Range& oldest = unsettled_.front();
        oldest.file->finishWriteback(oldest.offset, oldest.size);
        unsettledBytes_ -= oldest.size;
        unsettled_.pop_front();
    }
}

void SpillStream::run()
{
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (!releasedFiles_.empty() || !releasedBuffers_.empty()) {
            auto files = std::move(releasedFiles_);
            auto buffers = std::move(releasedBuffers_);
            releasedFiles_.clear();
            releasedBuffers_.clear();
            lock.unlock();
            for (const auto& file : files)
                file->truncate();
            // The ranges of a released file need no waiting for: it is about to be closed.
            std::erase_if(unsettled_, [&](const Range& r) {
                return std::find(files.begin(), files.end(), r.file) != files.end();
            });
            unsettledBytes_ = 0;
            for (const Range& r : unsettled_)
                unsettledBytes_ += r.size;
            files.clear();
            buffers.clear();
            lock.lock();
            continue;
        }
        if (queue_.empty()) {
            wake_.wait(lock);
            continue;
        }
        if (writerFailure_.load() != int(SpillFailure::None)) {
            // Space may come back (or a limit be raised): try the same write again now and then.
            wake_.wait_for(lock, std::chrono::milliseconds(kRetryMs));
            if (stop_ || queue_.empty())
                continue;
        }
        const Job job = queue_.front();
        const SpillSettings limits = limits_;
        lock.unlock();
        int error = 0;
        const SpillFailure failure = writeJob(job, limits, &error);
        if (failure == SpillFailure::None)
            writtenBack(job);
        lock.lock();
        if (job.generation != generation_)
            continue;
        writerErrno_ = error;
        writerFailure_ = int(failure);
        if (failure == SpillFailure::None) {
            queue_.pop_front();
            written_.store(job.offset + job.size, std::memory_order_release);
        }
        done_.notify_all();
    }
}
