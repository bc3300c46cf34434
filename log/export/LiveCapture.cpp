#include "LiveCapture.h"

#include "BackgroundWriter.h"
#include "PcapngStreams.h"

#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    path_ = Path;
    // A regular file (or none yet) is replaced only once its successor has its header: the
    // capture is written to a new file beside it that then takes its name, so a capture that
    // cannot start leaves an earlier one as it was. A device or a pipe (a packet analyser reading
    // /dev/stdout, say) is written in place.
    const QFileInfo target(Path);
    const bool replace = !target.exists() || target.isFile();
    std::unique_ptr<QFile> file;
    if (replace) {
        auto temporary = std::make_unique<QTemporaryFile>(Path + QStringLiteral(".XXXXXX"));
        temporary->setAutoRemove(true);
        file = std::move(temporary);
    } else {
        file = std::make_unique<QFile>(Path);
    }
    const bool opened = replace ? static_cast<QTemporaryFile*>(file.get())->open()
                                : file->open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!opened) {
        error_ = QStringLiteral("The capture file %1 cannot be written: %2")
                     .arg(Path, file->errorString());
        return false;
    }
    // The header is written here, at once, so that a file that takes no bytes is refused before
    // the relay starts; the packets follow through the writer thread.
    PcapngWriter header(file.get());
    if (!header.writeHeader() || !file->flush()) {
        error_ = QStringLiteral("The capture file %1 cannot be written: %2")
                     .arg(Path, file->errorString());
        return false;
    }
    if (replace) {
        auto* temporary = static_cast<QTemporaryFile*>(file.get());
        if (::rename(QFile::encodeName(temporary->fileName()).constData(),
                     QFile::encodeName(Path).constData()) != 0) {
            error_ = QStringLiteral("The capture file %1 cannot be written: %2")
                         .arg(Path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        // The name is the capture's now: nothing is to be removed when the file is closed.
        temporary->setAutoRemove(false);
        // A capture readable by others would show them the traffic; it keeps the owner-only
        // mode of its temporary file unless the earlier file allowed more.
        if (target.exists())
            QFile::setPermissions(Path, target.permissions());
    }
    file_ = std::move(file);
    writer_ = std::make_unique<BackgroundWriter>(file_->handle(), "capture");
    streams_ = std::make_unique<PcapngStreams>(writer_.get(), pairs_);
    stopped_ = false;
    timer_->start(kFlushMs);
    return true;
}

void LiveCapture::entry(const EntryOrigin& Origin, qint64 TimeUs, QByteArrayView Data) noexcept
{
    if (Origin.pair == 0)
        return;
    const std::lock_guard lock(mutex_);
    if (stopped_)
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
    const std::lock_guard lock(mutex_);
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
    // A failure seen on an appender's thread leaves the timer to the capture's own thread, where
    // a tick of a stopped capture does nothing.
    if (QThread::currentThread() == thread())
        timer_->stop();
    error_ = QStringLiteral("Capture to %1 stopped: %2").arg(path_, why);
    writer_->abandon();
    file_->close();
    emit failed(error_);
}
