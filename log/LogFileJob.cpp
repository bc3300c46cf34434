#include "LogFileJob.h"

#include <QDeadlineTimer>
#include <QProgressDialog>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

#include <new>

namespace {

constexpr int kProgressSteps = 1000;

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
    if (file_ && running_)
        file_->cancelWriting();
    delete dialog_;
}

void LogFileJob::slice()
{
    if (!running_)
        return;
    try {
        const QDeadlineTimer deadline(kSliceMs);
        if (!task_->step(*file_, deadline)) {
            end(task_->error(), false);
            return;
        }
        if (dialog_)
            dialog_->setValue(int(task_->progress() * kProgressSteps));
        if (task_->done()) {
            if (!file_->commit()) {
                running_ = false;
                end(QStringLiteral("%1 cannot be written: %2")
                        .arg(file_->fileName(), file_->errorString()),
                    false);
                return;
            }
            running_ = false;
            end(QString(), false);
        }
    } catch (const std::bad_alloc&) {
        end(QStringLiteral("There is not enough memory to write the file."), false);
    } catch (const std::exception& e) {
        end(QString::fromLocal8Bit(e.what()), false);
    }
}

void LogFileJob::cancel()
{
    if (running_)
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
