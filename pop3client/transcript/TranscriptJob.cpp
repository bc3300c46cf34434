#include "TranscriptJob.h"

#include <QProgressDialog>

#include <algorithm>

namespace {

constexpr int TickMs = 100;
constexpr int Steps = 1000;

} // namespace

TranscriptJob::TranscriptJob(QWidget* dialogParent, const QString& label, qint64 totalBytes,
                             Work work, Finished finished)
    : dialogParent_(dialogParent), label_(label), total_(std::max<qint64>(1, totalBytes)),
      finished_(std::move(finished))
{
    started_.start();
    ticker_.setInterval(TickMs);
    connect(&ticker_, &QTimer::timeout, this, &TranscriptJob::showProgress);
    ticker_.start();
    thread_ = std::thread([this, work = std::move(work)] {
        work([this](qint64 done) {
            done_.store(done, std::memory_order_relaxed);
            if (!cancelled_.load(std::memory_order_relaxed))
                return true;
            stopped_ = true;
            return false;
        });
        // Queued to the GUI thread; dropped there if the job has gone meanwhile.
        QMetaObject::invokeMethod(
            this, [this] { workEnded(); }, Qt::QueuedConnection);
    });
}

TranscriptJob::~TranscriptJob()
{
    cancelled_ = true;
    if (thread_.joinable())
        thread_.join();
    delete dialog_;
}

void TranscriptJob::showProgress()
{
    if (ended_)
        return;
    if (!dialog_ && started_.elapsed() >= DialogDelayMs && dialogParent_) {
        dialog_ = new QProgressDialog(label_, tr("Cancel"), 0, Steps, dialogParent_);
        dialog_->setWindowModality(Qt::NonModal);
        dialog_->setMinimumDuration(0);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        connect(dialog_, &QProgressDialog::canceled, this, &TranscriptJob::cancel);
        dialog_->show();
    }
    if (dialog_)
        dialog_->setValue(int(std::min<qint64>(Steps, bytesDone() * Steps / total_)));
}

void TranscriptJob::workEnded()
{
    if (thread_.joinable())
        thread_.join();
    ended_ = true;
    ticker_.stop();
    if (dialog_) {
        dialog_->hide();
        dialog_->deleteLater();
        dialog_ = nullptr;
    }
    // The owner may let the job go from here; it is deleted later, outside this call.
    if (finished_)
        finished_(stopped_.load());
}
