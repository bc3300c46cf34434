#include "LiveCapture.h"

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
}

bool LiveCapture::open(const QString& Path)
{
    file_.setFileName(Path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error_ = QStringLiteral("The capture file %1 cannot be written: %2")
                     .arg(Path, file_.errorString());
        return false;
    }
    streams_ = std::make_unique<PcapngStreams>(&file_, pairs_);
    if (!streams_->writeHeader() || !file_.flush()) {
        error_ = QStringLiteral("The capture file %1 cannot be written: %2")
                     .arg(Path, file_.errorString());
        file_.close();
        return false;
    }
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
    if (!streams_->flush() || !file_.flush())
        fail(streams_->writer().failed() ? streams_->writer().errorString() : file_.errorString());
}

void LiveCapture::fail(const QString& why)
{
    if (stopped_)
        return;
    stopped_ = true;
    timer_->stop();
    error_ = QStringLiteral("Capture to %1 stopped: %2").arg(file_.fileName(), why);
    file_.close();
    emit failed(error_);
}
