#pragma once

#include "LogFileTask.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <thread>

class BackgroundWriter;
class QProgressDialog;
class QTimer;
class QWidget;
class TrafficFile;

// Runs a LogFileTask on the window's thread in slices of at most kSliceMs between events, with a
// progress dialog and its Cancel button, into a file that replaces the old one only when the task
// has finished (TrafficFile, made for its owner's eyes only): a failure or a cancel leaves any
// earlier file as it was.
//
// Design. The store is not thread-safe (its read caches change on every read), so a worker thread
// would need a reader of its own for the spill files; slicing on the window's thread shares the
// store's caches and its staging buffers instead, and costs the relay at most one slice of delay
// between its events. The rejected alternative, a second reader on a worker thread, would also
// have to follow the staging buffers that the writer threads hand to the disk while it reads.
//
// The window's thread makes the bytes; the writes go to a thread of their own (BackgroundWriter),
// since a write that the system throttles sleeps, and at most kQueueBytes wait for it: while
// more are queued, the slices pause. Replacing the old file synchronises the new one with the
// disk, which takes as long as the disk needs for what is still dirty (most of a second for a
// GiB), so it also runs on a short-lived thread, which alone touches the file then.
class LogFileJob : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSliceMs = 15;
    static constexpr qint64 kQueueBytes = qint64(32) << 20;

    // Starts writing Task's output to Path; Parent is the window the dialog belongs to.
    LogFileJob(std::unique_ptr<LogFileTask> Task, const QString& Path, QWidget* Parent);
    ~LogFileJob() override;

    bool running() const { return running_; }
    void cancel();

    // Runs Task to the end without slicing or a dialog (for scripts, tests and benchmarks); an
    // empty text on success, the reason otherwise.
    static QString runToEnd(LogFileTask& Task, const QString& Path);

signals:
    // The job has ended: Error is empty on success, and Cancelled tells a cancel apart.
    void finished(const QString& Error, bool Cancelled);

private:
    void slice();
    void commitInBackground();
    // Why the task failed, naming the file when it is the file that took no more bytes.
    QString taskError() const;
    void end(const QString& error, bool cancelled);

    std::unique_ptr<LogFileTask> task_;
    std::unique_ptr<TrafficFile> file_;
    std::unique_ptr<BackgroundWriter> writer_;
    QPointer<QProgressDialog> dialog_;
    QTimer* timer_ = nullptr;
    bool running_ = false;
    bool committing_ = false;
    bool inSlice_ = false;
    std::thread committer_;
};
