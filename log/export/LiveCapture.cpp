#include "LiveCapture.h"

#include "BackgroundWriter.h"
#include "PcapngStreams.h"
#include "ThreadName.h"

#include "TrafficFile.h"

#include <QFile>

#include <exception>

LiveCapture::LiveCapture(const PairBook& Pairs, QObject* Parent) : QObject(Parent), pairs_(Pairs) {}

LiveCapture::~LiveCapture()
{
    if (thread_.joinable()) {
        {
            const std::lock_guard lock(queueMutex_);
            ending_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    flush();
    if (writer_)
        writer_->finish();
}

bool LiveCapture::open(const QString& Path)
{
    return prepare(Path) && publish();
}

bool LiveCapture::prepare(const QString& Path)
{
    path_ = Path;
    // A regular file (or none yet) is replaced only once its successor has its header: the
    // capture is written to a new file beside it that then takes its name, so a capture that
    // cannot start leaves an earlier one as it was. A device or a pipe (a packet analyser reading
    // /dev/stdout, say) is written in place.
    auto file = std::make_unique<TrafficFile>(Path);
    if (!file->create(TrafficFile::Placement::ReplaceOrInPlace)) {
        error_ =
            QStringLiteral("The capture file %1 cannot be written: %2").arg(Path, file->error());
        return false;
    }
    // The header is written here, at once, so that a file that takes no bytes is refused before
    // the relay starts; the packets follow through the writer thread.
    QFile out;
    if (!out.open(file->handle(), QIODevice::WriteOnly | QIODevice::Unbuffered,
                  QFileDevice::DontCloseHandle)) {
        error_ = QStringLiteral("The capture file %1 cannot be written: %2")
                     .arg(Path, out.errorString());
        return false;
    }
    PcapngWriter header(&out);
    if (!header.writeHeader() || !out.flush()) {
        error_ = QStringLiteral("The capture file %1 cannot be written: %2")
                     .arg(Path, out.errorString());
        return false;
    }
    out.close();
    file_ = std::move(file);
    writer_ = std::make_unique<BackgroundWriter>(file_->handle(), "capture");
    streams_ = std::make_unique<PcapngStreams>(writer_.get(), pairs_);
    stopped_ = false;
    lastFlush_ = std::chrono::steady_clock::now();
    thread_ = std::thread([this] {
        NameThisThread("capture");
        run();
    });
    return true;
}

bool LiveCapture::publish()
{
    if (published_ || !file_)
        return published_;
    if (!file_->takeName()) {
        error_ =
            QStringLiteral("The capture file %1 cannot be written: %2").arg(path_, file_->error());
        return false;
    }
    published_ = true;
    return true;
}

void LiveCapture::run()
{
    for (;;) {
        {
            std::unique_lock lock(queueMutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(kFlushMs),
                           [this] { return ending_ || !queue_.empty(); });
            if (ending_)
                return;
        }
        const std::lock_guard encoding(encodeMutex_);
        encodeQueued(false);
    }
}

void LiveCapture::entry(const EntryOrigin& Origin, qint64 TimeUs, const QByteArray& Data) noexcept
{
    if (Origin.pair == 0 || stopped_.load(std::memory_order_relaxed))
        return;
    try {
        const std::lock_guard lock(queueMutex_);
        if (overflowed_)
            return;
        if (queuedBytes_ > kMaxQueuedBytes) {
            // Told by the capture's thread, which owns the file.
            overflowed_ = true;
        } else {
            queue_.push_back(Queued{Origin, TimeUs, Data});
            queuedBytes_ += Data.size();
        }
    } catch (const std::exception&) {
        // A queue that cannot grow is a capture that falls behind: the same stop, told the same
        // way.
        const std::lock_guard lock(queueMutex_);
        overflowed_ = true;
    }
    wake_.notify_one();
}

void LiveCapture::flush() noexcept
{
    const std::lock_guard encoding(encodeMutex_);
    encodeQueued(true);
}

void LiveCapture::encodeQueued(bool force)
{
    std::deque<Queued> batch;
    bool overflowed = false;
    {
        const std::lock_guard lock(queueMutex_);
        batch.swap(queue_);
        queuedBytes_ = 0;
        overflowed = overflowed_;
    }
    if (stopped_)
        return;
    try {
        for (const Queued& q : batch) {
            streams_->entry(q.origin, q.timeUs, q.data);
            dirty_ = true;
            if (streams_->writer().failed())
                return fail(streams_->writer().errorString());
        }
    } catch (const std::exception& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
    if (overflowed)
        return fail(QStringLiteral("the disk does not keep up with the traffic"));
    const auto now = std::chrono::steady_clock::now();
    if (!dirty_ || (!force && now - lastFlush_ < std::chrono::milliseconds(kFlushMs)))
        return;
    lastFlush_ = now;
    dirty_ = false;
    if (!streams_->flush() || writer_->failed())
        fail(writer_->failed() ? writer_->failure() : streams_->writer().errorString());
    else if (writer_->queuedBytes() > kMaxQueuedBytes)
        fail(QStringLiteral("the disk does not keep up with the traffic"));
}

void LiveCapture::fail(const QString& why)
{
    if (stopped_)
        return;
    stopped_ = true;
    error_ = QStringLiteral("Capture to %1 stopped: %2").arg(path_, why);
    writer_->abandon();
    file_->close();
    emit failed(error_);
}
