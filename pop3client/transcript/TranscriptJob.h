#pragma once

#include "TranscriptSnapshot.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

class QProgressDialog;
class QWidget;

// One reading of a transcript snapshot (a Save, a change of character set) on a thread of its
// own, so that the window goes on painting and taking text meanwhile. A progress dialog with
// Cancel appears once the work has taken longer than a moment; Cancel, or cancel(), stops the
// work between two blocks of the snapshot.
//
// The thread touches nothing but the snapshot it was given and what its work writes; the end is
// reported on the GUI thread through a queued call, and the owner's Finished runs there. The
// destructor cancels and waits for the thread, which stops within a block, so an owner may go
// at any time. A thread pool was rejected: each job is one long task that the user waits for,
// and a thread of its own is what a Cancel and a wait on destruction need, with no queue in
// front of it.
class TranscriptJob : public QObject
{
public:
    // Runs on the job's thread; Progress as the snapshot takes it.
    using Work = std::function<void(const TranscriptSnapshot::Progress& progress)>;
    // On the GUI thread once the work has ended; Cancelled when it was stopped before its end (a
    // Cancel that comes after the work has done everything cancels nothing).
    using Finished = std::function<void(bool cancelled)>;

    // The dialog waits this long before it appears, so that a quick job shows nothing.
    static constexpr int DialogDelayMs = 400;

    TranscriptJob(QWidget* dialogParent, const QString& label, qint64 totalBytes, Work work,
                  Finished finished);
    ~TranscriptJob() override;

    TranscriptJob(const TranscriptJob&) = delete;
    TranscriptJob& operator=(const TranscriptJob&) = delete;

    void cancel() { cancelled_ = true; }
    bool finished() const { return ended_; }
    // The bytes of the snapshot gone through so far.
    qint64 bytesDone() const { return done_.load(std::memory_order_relaxed); }

private:
    void showProgress();
    void workEnded();

    QPointer<QWidget> dialogParent_;
    QString label_;
    qint64 total_ = 0;
    Finished finished_;
    std::atomic<qint64> done_{0};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> stopped_{false};
    bool ended_ = false;
    QElapsedTimer started_;
    QTimer ticker_;
    QProgressDialog* dialog_ = nullptr;
    std::thread thread_;
};
