#include "LiveLogFile.h"
#include "SystemErrorText.h"

#include "DescriptorOutput.h"
#include "ThreadName.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <future>
#include <system_error>
#include <utility>

namespace {

// The text is handed to the system in writes of about this size, so that the text of a large
// batch is never made whole in memory.
constexpr qsizetype kWriteBytes = qsizetype(1) << 20;
// What an entry costs in the queue beyond its data.
constexpr qint64 kEntryOverhead = 128;

// The threads that make slices of a batch into text at once: a quarter of the CPUs, which leaves
// the relay most of them, and at least one, so that formatting and writing overlap.
int formatters()
{
    return std::clamp(int(std::thread::hardware_concurrency()) / 4, 1, 4);
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

LiveLogFile::LiveLogFile(Report Problems) : report_(std::move(Problems)) {}

LiveLogFile::~LiveLogFile()
{
    finish();
}

bool LiveLogFile::prepare(const QString& Path)
{
    if (!file_.open(Path)) {
        error_ = file_.error();
        return false;
    }
    stopped_ = false;
    lastReport_ = std::chrono::steady_clock::now();
    thread_ = std::thread([this] {
        NameThisThread("log file");
        run();
    });
    return true;
}

bool LiveLogFile::publish()
{
    if (file_.publish())
        return true;
    error_ = file_.error();
    return false;
}

qint64 LiveLogFile::droppedEntries() const
{
    const std::lock_guard lock(mutex_);
    return droppedInAll_;
}

qint64 LiveLogFile::queuedBytes() const
{
    const std::lock_guard lock(mutex_);
    return queuedBytes_;
}

void LiveLogFile::entry(const LogEntry& Entry, const EntryStamp& Stamp) noexcept
{
    if (stopped_.load(std::memory_order_relaxed))
        return;
    const qint64 cost = Entry.data.size() + Entry.title.size() + kEntryOverhead;
    try {
        const std::lock_guard lock(mutex_);
        if (ending_)
            return;
        if (queuedBytes_ + cost > kMaxQueuedBytes) {
            dropping_ = true;
            ++droppedSinceReport_;
            ++droppedInAll_;
            droppedBytesSinceReport_ += Entry.data.size();
        } else {
            queue_.push_back(Queued{Entry, Stamp});
            queuedBytes_ += cost;
        }
    } catch (const std::exception&) {
        // A queue that cannot grow is a writer that falls behind.
        const std::lock_guard lock(mutex_);
        dropping_ = true;
        ++droppedSinceReport_;
        ++droppedInAll_;
        droppedBytesSinceReport_ += Entry.data.size();
    }
    wake_.notify_one();
}

void LiveLogFile::run()
{
    // Text buffers are kept for the whole run and emptied after each write: a hex dump makes
    // more than four bytes of text for every byte of traffic, and fresh buffers would cost the
    // faults of their new pages on every write.
    std::vector<QByteArray> spare;
    bool toldDropping = false;
    for (;;) {
        std::deque<Queued> batch;
        bool ending = false;
        bool dropping = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(kFlushMs),
                           [this] { return ending_ || !queue_.empty(); });
            batch.swap(queue_);
            queuedBytes_ = 0;
            ending = ending_;
            dropping = dropping_;
        }
        if (dropping && !toldDropping) {
            toldDropping = true;
            report_(QStringLiteral("The log file %1 does not keep up with the traffic; entries are "
                                   "dropped until it catches up")
                        .arg(file_.path()));
        }
        if (!stopped_ && !batch.empty()) {
            try {
                writeBatch(batch, spare);
            } catch (const std::exception& e) {
                stop(QString::fromLocal8Bit(e.what()));
            }
        }
        batch.clear();
        if (dropping) {
            bool caughtUp = false;
            {
                const std::lock_guard lock(mutex_);
                caughtUp = queuedBytes_ == 0;
                if (caughtUp)
                    dropping_ = false;
            }
            const auto now = std::chrono::steady_clock::now();
            if (caughtUp || now - lastReport_ >= std::chrono::milliseconds(kReportMs)) {
                reportDropped(caughtUp);
                lastReport_ = now;
                if (caughtUp)
                    toldDropping = false;
            }
        }
        if (ending)
            return;
    }
}

void LiveLogFile::writeBatch(const std::deque<Queued>& batch, std::vector<QByteArray>& spare)
{
    const auto takeBuffer = [&spare] {
        if (spare.empty())
            return QByteArray();
        QByteArray buffer = std::move(spare.back());
        spare.pop_back();
        return buffer;
    };
    // Makes the entries [begin, end) into text, appended to Text (an emptied buffer whose
    // capacity is reused), on whichever thread runs it; it reads only the batch, which outlives
    // it.
    const auto make = [&batch](size_t begin, size_t end, bool lastLineEmpty, QByteArray text) {
        EntryText entryText(lastLineEmpty);
        for (size_t i = begin; i < end; ++i)
            entryText.append(batch[i].entry, batch[i].stamp, text);
        return text;
    };
    const auto sliceEnd = [&batch](size_t begin) {
        qint64 bytes = 0;
        size_t end = begin;
        while (end < batch.size() && (end == begin || bytes < kSliceBytes)) {
            const LogEntry& e = batch[end].entry;
            bytes += e.data.size() + e.title.size() + kEntryOverhead;
            ++end;
        }
        return end;
    };
    const auto writeAndKeep = [&](QByteArray text) {
        const bool ok = write(text);
        if (spare.size() < size_t(formatters()) + 1)
            spare.push_back(std::move(text));
        return ok;
    };

    if (sliceEnd(0) == batch.size()) {
        // A batch of one slice, as most are while the traffic is light, is made and written here,
        // in pieces, so that no thread is started for it.
        EntryText entryText(lastLineEmpty_);
        QByteArray text = takeBuffer();
        for (const Queued& q : batch) {
            entryText.append(q.entry, q.stamp, text);
            if (text.size() >= kWriteBytes && !writeAndKeep(std::exchange(text, takeBuffer())))
                return;
        }
        lastLineEmpty_ = EntryText::EndsWithEmptyLine(batch.back().entry, batch.back().stamp);
        writeAndKeep(std::move(text));
        return;
    }

    // The slices made so far, oldest first; each future is waited for before the batch is freed,
    // by its get() or by its destructor.
    std::deque<std::future<QByteArray>> made;
    const size_t most = size_t(formatters());
    for (size_t begin = 0; begin < batch.size() && !stopped_;) {
        const size_t end = sliceEnd(begin);
        const bool lastLineEmpty =
            begin == 0
                ? lastLineEmpty_
                : EntryText::EndsWithEmptyLine(batch[begin - 1].entry, batch[begin - 1].stamp);
        QByteArray buffer = takeBuffer();
        try {
            made.push_back(
                std::async(std::launch::async, make, begin, end, lastLineEmpty, std::move(buffer)));
        } catch (const std::system_error&) {
            // No thread to be had: this slice is made here.
            std::promise<QByteArray> here;
            here.set_value(make(begin, end, lastLineEmpty, QByteArray()));
            made.push_back(here.get_future());
        }
        begin = end;
        if (made.size() > most) {
            QByteArray text = made.front().get();
            made.pop_front();
            if (!writeAndKeep(std::move(text)))
                return;
        }
    }
    lastLineEmpty_ = EntryText::EndsWithEmptyLine(batch.back().entry, batch.back().stamp);
    while (!made.empty() && !stopped_) {
        QByteArray text = made.front().get();
        made.pop_front();
        if (!writeAndKeep(std::move(text)))
            return;
    }
}

bool LiveLogFile::write(QByteArray& text)
{
    if (text.isEmpty())
        return true;
    const int error =
        WriteAllTo(file_.descriptor(), text, file_.waitsForReader(), [this](qint64 idleMs) {
            const qint64 since = finishingSinceMs_.load();
            return since != 0 && (idleMs >= kFinishWaitMs || steadyMs() - since >= kFinishMostMs);
        });
    text.resize(0);
    if (error == 0)
        return true;
    if (error == ETIMEDOUT)
        stop(QStringLiteral("its reader took nothing for %1 seconds at the end")
                 .arg(kFinishWaitMs / 1000));
    else
        stop(SystemErrorText::ofErrno(error));
    return false;
}

void LiveLogFile::stop(const QString& why)
{
    if (stopped_.exchange(true))
        return;
    {
        const std::lock_guard lock(mutex_);
        queue_.clear();
        queuedBytes_ = 0;
    }
    report_(QStringLiteral("The log file %1 stopped: %2").arg(file_.path(), why));
}

void LiveLogFile::reportDropped(bool caughtUp)
{
    qint64 entries = 0;
    qint64 bytes = 0;
    {
        const std::lock_guard lock(mutex_);
        entries = std::exchange(droppedSinceReport_, 0);
        bytes = std::exchange(droppedBytesSinceReport_, 0);
    }
    if (entries == 0)
        return;
    report_(QStringLiteral("The log file %1 dropped %2 entries (%3 bytes of data)%4")
                .arg(file_.path())
                .arg(entries)
                .arg(bytes)
                .arg(caughtUp ? QStringLiteral(" while it fell behind; it has caught up")
                              : QStringLiteral(" so far; it still falls behind")));
}

void LiveLogFile::finish()
{
    if (!thread_.joinable())
        return;
    finishingSinceMs_ = steadyMs();
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
    stopped_ = true;
}
