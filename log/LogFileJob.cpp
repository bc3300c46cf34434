#include "LogFileJob.h"

#include <QDeadlineTimer>
#include <QProgressDialog>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

#include <new>

#ifdef __linux__
#include <fcntl.h>
#endif

namespace {

constexpr int kProgressSteps = 1000;
constexpr qint64 kWritebackBytes = qint64(64) << 20;

QString openError(const QSaveFile& file)
{
    return QStringLiteral("%1 cannot be written: %2").arg(file.fileName(), file.errorString());
}

} // namespace

LogFileJob::LogFileJob(std::unique_ptr<LogFileTask> Task, const QString& Path, QWidget* Parent)
    : QObject(Parent), task_(std::move(Task)), file_(std::make_unique<QSaveFile>(Path))
{
    timer_ = new QTimer(this);
    timer_->setInterval(0);
    connect(timer_, &QTimer::timeout, this, &LogFileJob::slice);
    if (!file_->open(QIODevice::WriteOnly)) {
        const QString why = openError(*file_);
        QTimer::singleShot(0, this, [this, why] { end(why, false); });
        return;
    }
    running_ = true;
    if (!task_->begin(*file_)) {
        const QString why = task_->error();
        QTimer::singleShot(0, this, [this, why] { end(why, false); });
        return;
    }
    dialog_ = new QProgressDialog(QStringLiteral("Writing %1").arg(Path), QStringLiteral("Cancel"),
                                  0, kProgressSteps, Parent);
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setMinimumDuration(500);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    connect(dialog_, &QProgressDialog::canceled, this, &LogFileJob::cancel);
    timer_->start();
}

LogFileJob::~LogFileJob()
{
    if (committer_.joinable())
        committer_.join();
    if (file_ && running_ && !committing_)
        file_->cancelWriting();
    delete dialog_;
}

void LogFileJob::slice()
{
    if (!running_ || committing_)
        return;
    try {
        const QDeadlineTimer deadline(kSliceMs);
        if (!task_->step(*file_, deadline)) {
            end(task_->error(), false);
            return;
        }
        if (dialog_)
            dialog_->setValue(int(task_->progress() * kProgressSteps));
        startWriteback();
        if (task_->done())
            commitInBackground();
    } catch (const std::bad_alloc&) {
        end(QStringLiteral("There is not enough memory to write the file."), false);
    } catch (const std::exception& e) {
        end(QString::fromLocal8Bit(e.what()), false);
    }
}

void LogFileJob::startWriteback()
{
    // The file is synchronised with the disk when it replaces the old one; starting the writeback
    // as it grows leaves little for that moment, which would otherwise hold the window for as
    // long as the disk takes to write everything still dirty.
    if (file_->pos() - writtenBack_ < kWritebackBytes)
        return;
    file_->flush();
#ifdef __linux__
    ::sync_file_range(file_->handle(), writtenBack_, file_->pos() - writtenBack_,
                      SYNC_FILE_RANGE_WRITE);
#endif
    writtenBack_ = file_->pos();
}

void LogFileJob::commitInBackground()
{
    timer_->stop();
    committing_ = true;
    if (dialog_)
        dialog_->setLabelText(QStringLiteral("Writing %1 to the disk").arg(file_->fileName()));
    try {
        committer_ = std::thread([this] {
            const bool ok = file_->commit();
            const QString why = ok ? QString() : openError(*file_);
            QMetaObject::invokeMethod(
                this,
                [this, why] {
                    committer_.join();
                    committing_ = false;
                    running_ = false;
                    end(why, false);
                },
                Qt::QueuedConnection);
        });
    } catch (const std::exception&) {
        // No thread to be had: the file is replaced here, at the cost of one long wait.
        const bool ok = file_->commit();
        committing_ = false;
        running_ = false;
        end(ok ? QString() : openError(*file_), false);
    }
}

void LogFileJob::cancel()
{
    if (running_ && !committing_)
        end(QString(), true);
}

void LogFileJob::end(const QString& error, bool cancelled)
{
    timer_->stop();
    if (running_) {
        file_->cancelWriting();
        running_ = false;
    }
    if (dialog_)
        dialog_->hide();
    emit finished(error, cancelled);
}

QString LogFileJob::runToEnd(LogFileTask& Task, const QString& Path)
{
    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly))
        return openError(file);
    if (!Task.begin(file)) {
        file.cancelWriting();
        return Task.error();
    }
    while (!Task.done()) {
        if (!Task.step(file, QDeadlineTimer(QDeadlineTimer::Forever))) {
            file.cancelWriting();
            return Task.error();
        }
    }
    if (!file.commit())
        return openError(file);
    return QString();
}
