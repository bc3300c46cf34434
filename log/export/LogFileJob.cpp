#include "LogFileJob.h"

#include "BackgroundWriter.h"
#include "ThreadName.h"
#include "TrafficFile.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProgressDialog>
#include <QScopedValueRollback>
#include <QTimer>
#include <QWidget>

#include <new>

namespace {

constexpr int kProgressSteps = 1000;

QString openError(const TrafficFile& file)
{
    return LogFileJob::tr("%1 cannot be written: %2").arg(file.path(), file.error());
}

// A task that fails because its file takes no more bytes knows only the system's reason ("No
// space left on device"); the user also needs to hear which file it was and that it was not saved.
QString writeError(const QString& path, const QString& why)
{
    return LogFileJob::tr("%1 cannot be written: %2").arg(path, why);
}

// Puts the finished file on the disk and gives it its name; a failure removes it and leaves any
// earlier file of that name as it was.
bool commitFile(TrafficFile& file)
{
    if (file.sync() && file.close() && file.takeName())
        return true;
    file.discard();
    return false;
}

} // namespace

LogFileJob::LogFileJob(std::unique_ptr<LogFileTask> Task, const QString& Path, QWidget* Parent)
    : QObject(Parent), task_(std::move(Task)), file_(std::make_unique<TrafficFile>(Path))
{
    timer_ = new QTimer(this);
    timer_->setInterval(0);
    connect(timer_, &QTimer::timeout, this, &LogFileJob::slice);
    if (!file_->create(TrafficFile::Placement::Replace)) {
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
    dialog_ =
        new QProgressDialog(tr("Writing %1").arg(Path), tr("Cancel"), 0, kProgressSteps, Parent);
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
        file_->discard();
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
        end(writeError(file_->path(), writer_->failure()), false);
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
        end(tr("There is not enough memory to write the file."), false);
    } catch (const std::exception& e) {
        end(QString::fromLocal8Bit(e.what()), false);
    }
}

void LogFileJob::commitInBackground()
{
    timer_->stop();
    committing_ = true;
    if (dialog_)
        dialog_->setLabelText(tr("Writing %1 to the disk").arg(file_->path()));
    try {
        committer_ = std::thread([this] {
            NameThisThread("save commit");
            QString why;
            if (!writer_->finish()) {
                why = writeError(file_->path(), writer_->failure());
                file_->discard();
            } else if (!commitFile(*file_)) {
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
        const bool written = writer_->finish();
        const bool ok = written && commitFile(*file_);
        committing_ = false;
        running_ = false;
        const QString why = !written ? writeError(file_->path(), writer_->failure())
                            : ok     ? QString()
                                     : openError(*file_);
        end(why, false);
    }
}

QString LogFileJob::taskError() const
{
    return writer_->failed() ? writeError(file_->path(), writer_->failure()) : task_->error();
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
        file_->discard();
        running_ = false;
    }
    if (dialog_)
        dialog_->hide();
    emit finished(error, cancelled);
}

QString LogFileJob::runToEnd(LogFileTask& Task, const QString& Path)
{
    TrafficFile file(Path);
    if (!file.create(TrafficFile::Placement::Replace))
        return openError(file);
    QFile out;
    if (!out.open(file.handle(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        return writeError(Path, out.errorString());
    const auto failed = [&file, &out, &Task, &Path] {
        const QString why = out.error() != QFileDevice::NoError
                                ? writeError(Path, out.errorString())
                                : Task.error();
        file.discard();
        return why;
    };
    if (!Task.begin(out))
        return failed();
    while (!Task.done()) {
        if (!Task.step(out, QDeadlineTimer(QDeadlineTimer::Forever)))
            return failed();
    }
    if (!out.flush())
        return failed();
    out.close();
    if (!commitFile(file))
        return openError(file);
    return QString();
}
