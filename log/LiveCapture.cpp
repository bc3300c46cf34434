#include "LiveCapture.h"

#include "BackgroundWriter.h"
#include "PcapngStreams.h"

#include <QTimer>

#include <exception>

LiveCapture::LiveCapture(const PairBook& Pairs, QObject* Parent) : QObject(Parent), pairs_(Pairs)
{
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &LiveCapture::flush);
}

LiveCapture::~LiveCapture()
{
    flush();
    if (writer_)
        writer_->finish();
}

bool LiveCapture::open(const QString& Path)
{
    file_.setFileName(Path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error_ = QStringLiteral("The capture file %1 cannot be written: %2")
                     .arg(Path, file_.errorString());
        return false;
    }
    // The header is written here, at once, so that a file that takes no bytes is refused before
    // the relay starts; the packets follow through the writer thread.
    PcapngWriter header(&file_);
    if (!header.writeHeader() || !file_.flush()) {
        error_ = QStringLiteral("The capture file %1 cannot be written: %2")
                     .arg(Path, file_.errorString());
        file_.close();
        return false;
    }
    writer_ = std::make_unique<BackgroundWriter>(file_.handle());
    streams_ = std::make_unique<PcapngStreams>(writer_.get(), pairs_);
    stopped_ = false;
    timer_->start(kFlushMs);
    return true;
}

void LiveCapture::entry(const EntryOrigin& Origin, qint64 TimeUs, QByteArrayView Data) noexcept
{
    if (stopped_ || Origin.pair == 0)
        return;
    try {
        streams_->entry(Origin, TimeUs, Data);
        dirty_ = true;
        if (streams_->writer().failed())
            fail(streams_->writer().errorString());
    } catch (const std::exception& e) {
        fail(QString::fromLocal8Bit(e.what()));
    }
}

void LiveCapture::flush() noexcept
{
    if (stopped_ || !dirty_)
        return;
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
    timer_->stop();
    error_ = QStringLiteral("Capture to %1 stopped: %2").arg(file_.fileName(), why);
    writer_->abandon();
    file_.close();
    emit failed(error_);
}
