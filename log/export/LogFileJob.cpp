#include "LogFileJob.h"

#include "BackgroundWriter.h"
#include "ThreadName.h"

#include <QDeadlineTimer>
#include <QProgressDialog>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QTimer>
#include <QWidget>

#include <new>

namespace {

constexpr int kProgressSteps = 1000;

QString openError(const QSaveFile& file)
{
    return QStringLiteral("%1 cannot be written: %2").arg(file.fileName(), file.errorString());
}

// A task that fails because its file takes no more bytes knows only the system's reason ("No
// space left on device"); the user also needs to hear which file it was and that it was not saved.
QString writeError(const QString& path, const QString& why)
{
    return QStringLiteral("%1 cannot be written: %2").arg(path, why);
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
    writer_ = std::make_unique<BackgroundWriter>(file_->handle(), "save");
    if (!task_->begin(*writer_)) {
        const QString why = taskError();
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
    if (file_ && running_ && !committing_) {
        if (writer_)
            writer_->abandon();
        file_->cancelWriting();
    }
    delete dialog_;
}

void LogFileJob::slice()
{
    // A window-modal progress dialog runs the event loop inside setValue(), which must not start
    // a second slice within this one.
    if (!running_ || committing_ || inSlice_)
        return;
    const QScopedValueRollback<bool> slicing(inSlice_, true);
    if (writer_->failed()) {
        end(writeError(file_->fileName(), writer_->failure()), false);
        return;
    }
    // While the disk is behind, the window waits for it in small naps instead of queueing more.
    const bool behind = writer_->queuedBytes() >= kQueueBytes;
    timer_->setInterval(behind ? 2 : 0);
    if (behind)
        return;
    try {
        const QDeadlineTimer deadline(kSliceMs);
        if (!task_->step(*writer_, deadline)) {
            end(taskError(), false);
            return;
        }
        if (task_->done()) {
            commitInBackground();
            return;
        }
        if (dialog_)
            dialog_->setValue(int(task_->progress() * kProgressSteps));
    } catch (const std::bad_alloc&) {
        end(QStringLiteral("There is not enough memory to write the file."), false);
    } catch (const std::exception& e) {
        end(QString::fromLocal8Bit(e.what()), false);
    }
}

void LogFileJob::commitInBackground()
{
    timer_->stop();
    committing_ = true;
    if (dialog_)
        dialog_->setLabelText(QStringLiteral("Writing %1 to the disk").arg(file_->fileName()));
    try {
        committer_ = std::thread([this] {
            NameThisThread("save commit");
            QString why;
            if (!writer_->finish()) {
                why = writeError(file_->fileName(), writer_->failure());
                file_->cancelWriting();
            } else if (!file_->commit()) {
                why = openError(*file_);
            }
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
        const bool ok = writer_->finish() && file_->commit();
        committing_ = false;
        running_ = false;
        if (!ok)
            file_->cancelWriting();
        end(ok ? QString() : openError(*file_), false);
    }
}

QString LogFileJob::taskError() const
{
    return writer_->failed() ? writeError(file_->fileName(), writer_->failure()) : task_->error();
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
        if (writer_)
            writer_->abandon();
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
    const auto failed = [&file, &Task] {
        const QString why = file.error() != QFileDevice::NoError ? openError(file) : Task.error();
        file.cancelWriting();
        return why;
    };
    if (!Task.begin(file))
        return failed();
    while (!Task.done()) {
        if (!Task.step(file, QDeadlineTimer(QDeadlineTimer::Forever)))
            return failed();
    }
    if (!file.commit())
        return openError(file);
    return QString();
}
