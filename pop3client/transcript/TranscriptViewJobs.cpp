// The parts of TranscriptView that read the whole transcript on another thread: the switch to
// another character set and Save. Kept apart from painting, typing and following the newest row.

#include "TranscriptView.h"

#include "TranscriptJob.h"
#include "TranscriptSnapshot.h"
#include "TranscriptTextModel.h"

#include <QAction>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSaveFile>

namespace {

// Below this the new set is laid out at once: it takes a few milliseconds, less than a thread's
// start and the progress it would show.
constexpr qint64 kSwitchAtOnceBytes = qint64(1) << 20;
// A switch reads what arrived meanwhile in further rounds while that is more than this, and at
// most so many rounds, so that the final layout on the GUI thread measures little itself even
// while a fast reply keeps coming.
constexpr qint64 kLeftForTheLayout = qint64(2) << 20;
constexpr int kMostRounds = 4;

} // namespace

void TranscriptView::release(std::unique_ptr<TranscriptJob>& job)
{
    if (job)
        job.release()->deleteLater();
}

void TranscriptView::switchCharset(TextCharset set)
{
    if (switchJob_ && set == pendingCharset_)
        return;
    switchJob_.reset();
    if (set == charset()) {
        checkCharsetAction(set);
        return;
    }
    if (store().byteCount().value < kSwitchAtOnceBytes) {
        setCharset(set);
        return;
    }
    pendingCharset_ = set;
    pendingMeasure_ = {};
    switchRounds_ = 0;
    measureRound(set, 0);
}

void TranscriptView::cancelCharsetSwitch()
{
    if (!switchJob_)
        return;
    switchJob_.reset();
    checkCharsetAction(charset());
}

void TranscriptView::measureRound(TextCharset set, qint64 fromByte)
{
    ++switchRounds_;
    auto snapshot = std::make_shared<const TranscriptSnapshot>(store().snapshot());
    auto round = std::make_shared<TranscriptStore::CharsetMeasure>();
    switchJob_ = std::make_unique<TranscriptJob>(
        this, tr("Reading the transcript in %1…").arg(textCharsetName(set)),
        snapshot->byteCount() - fromByte,
        [snapshot, set, fromByte, round](const TranscriptSnapshot::Progress& progress) {
            snapshot->measure(set, fromByte, round.get(), progress);
        },
        [this, set, round, fromByte](bool cancelled) {
            measured(set, round, fromByte, cancelled);
        });
}

void TranscriptView::measured(TextCharset set,
                              std::shared_ptr<TranscriptStore::CharsetMeasure> round,
                              qint64 fromByte, bool cancelled)
{
    release(switchJob_);
    if (cancelled) {
        checkCharsetAction(charset());
        return;
    }
    // A round sums up the blocks from its first byte on, the last one of the round before among
    // them, since it may have grown since.
    std::vector<TranscriptStore::BlockSummary>& blocks = pendingMeasure_.blocks;
    while (!blocks.empty() && blocks.back().byteStart >= fromByte)
        blocks.pop_back();
    blocks.insert(blocks.end(), round->blocks.begin(), round->blocks.end());
    pendingMeasure_.charset = round->charset;
    pendingMeasure_.columns = round->columns;
    if (store().unmeasuredBytes(pendingMeasure_) > kLeftForTheLayout &&
        switchRounds_ < kMostRounds && !blocks.empty()) {
        measureRound(set, blocks.back().byteStart);
        return;
    }
    const TranscriptStore::CharsetMeasure measure = std::move(pendingMeasure_);
    pendingMeasure_ = {};
    relayout(set, [this, &measure] { transcript().store().applyCharset(measure); });
}

bool TranscriptView::startSave(const QString& path)
{
    return beginSave(path, false);
}

bool TranscriptView::beginSave(const QString& path, bool showErrors)
{
    if (saveJob_)
        return false;
    auto snapshot = std::make_shared<const TranscriptSnapshot>(store().snapshot());
    // Written on the job's thread, read here once it has ended.
    auto error = std::make_shared<QString>();
    saveJob_ = std::make_unique<TranscriptJob>(
        this, tr("Saving the transcript to %1…").arg(path), snapshot->byteCount(),
        [snapshot, path, error](const TranscriptSnapshot::Progress& progress) {
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly)) {
                *error = file.errorString();
                return;
            }
            switch (snapshot->writeUtf8(file, progress)) {
            case TranscriptSnapshot::Outcome::Done:
                if (!file.commit())
                    *error = file.errorString();
                return;
            case TranscriptSnapshot::Outcome::Stopped:
                file.cancelWriting();
                return;
            case TranscriptSnapshot::Outcome::WriteFailed:
                *error = file.errorString();
                file.cancelWriting();
                return;
            }
        },
        [this, path, error, showErrors](bool cancelled) {
            release(saveJob_);
            saveAction_->setEnabled(true);
            const bool saved = !cancelled && error->isEmpty();
            if (showErrors && !cancelled && !error->isEmpty())
                QMessageBox::warning(
                    this, QGuiApplication::applicationDisplayName(),
                    tr("The transcript could not be saved to %1: %2.").arg(path, *error));
            emit saveFinished(path, saved, cancelled ? QString() : *error);
        });
    saveAction_->setEnabled(false);
    return true;
}

void TranscriptView::cancelSave()
{
    if (saveJob_)
        saveJob_->cancel();
}
