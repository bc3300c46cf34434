// The log window's file commands: Save log, Export pcapng and the live capture. The work itself is
// in LogSaver, PcapngExport and LiveCapture; these handlers ask for a file, run the work in the
// background of the window and say where the user looks how it ended.

#include "TLog.h"

#include "LiveCapture.h"
#include "LogFileJob.h"
#include "LogSaver.h"
#include "LogStore.h"
#include "LogView.h"
#include "PairBook.h"
#include "PcapngExport.h"

#include <QAction>
#include <QFileDialog>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>

#include <utility>

namespace {

void showProblem(QWidget* parent, const QString& text)
{
    // Not modal, so that the relay's events keep flowing and a script is never held by it.
    auto* box =
        new QMessageBox(QMessageBox::Warning, parent->windowTitle(), text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace

void TLog::addFileItems()
{
    PopupMenu->addSeparator();
    SaveLog1 = PopupMenu->addAction(tr("&Save log\u2026"));
    ExportPcapng1 = PopupMenu->addAction(tr("E&xport pcapng\u2026"));
    SaveLog1->setShortcut(QKeySequence::Save);
    SaveLog1->setShortcutContext(Qt::WindowShortcut);
    // The shortcut works while the log window is active, also when the menu is closed.
    addAction(SaveLog1);
    connect(SaveLog1, &QAction::triggered, this, &TLog::SaveLog1Click);
    connect(ExportPcapng1, &QAction::triggered, this, &TLog::ExportPcapng1Click);
}

void TLog::NotePairEndpoints(quint32 Pair, const PairEndpoints& Endpoints)
{
    // In the order of the entries, so that an export sees a pair's addresses with its first one.
    const std::lock_guard lock(addMutex_);
    pairs_->setEndpoints(Pair, Endpoints);
}

void TLog::SaveLog1Click()
{
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Save log"), QStringLiteral("trafficlens-log.txt"),
                                     tr("Text files (*.txt);;All files (*)"));
    if (!path.isEmpty())
        SaveLogTo(path);
}

void TLog::ExportPcapng1Click()
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export pcapng"), QStringLiteral("trafficlens.pcapng"),
        tr("pcapng captures (*.pcapng);;All files (*)"));
    if (!path.isEmpty())
        ExportPcapngTo(path);
}

bool TLog::SaveLogTo(const QString& Path)
{
    return startFileJob(std::make_unique<LogSaver>(*store_, ShownPair()), Path);
}

bool TLog::ExportPcapngTo(const QString& Path)
{
    return startFileJob(std::make_unique<PcapngExport>(*store_, *pairs_, ShownPair()), Path);
}

bool TLog::startFileJob(std::unique_ptr<LogFileTask> task, const QString& path)
{
    if (fileJob_) {
        showProblem(this, tr("A save or an export is still running; wait for it or cancel it "
                             "first."));
        return false;
    }
    // The store shows its readers what it held at its last publication, so a job that reads it
    // here sees every entry it took at its start, however many follow while it runs.
    fileJob_ = new LogFileJob(std::move(task), path, this);
    connect(fileJob_, &LogFileJob::finished, this,
            [this, job = fileJob_.data()](const QString& error, bool cancelled) {
                if (!error.isEmpty())
                    showProblem(this, error);
                job->deleteLater();
                fileJob_ = nullptr;
                emit FileJobFinished(error, cancelled);
            });
    return true;
}

bool TLog::StartCapture(const QString& Path, QString* Error)
{
    return BeginCapture(Path, Error) && NameCapture(Error);
}

bool TLog::BeginCapture(const QString& Path, QString* Error)
{
    // The capture is prepared first and swapped in under the append mutex, so that no appender
    // ever hands an entry to a capture being started or deleted.
    auto* capture = new LiveCapture(*pairs_, this);
    if (!capture->prepare(Path)) {
        if (Error)
            *Error = capture->error();
        delete capture;
        return false;
    }
    LiveCapture* previous = nullptr;
    {
        const std::lock_guard lock(addMutex_);
        previous = std::exchange(capture_, capture);
    }
    delete previous;
    // Queued, since the failure is noticed inside Add, which must finish its own entry first.
    connect(
        capture_, &LiveCapture::failed, this,
        // Told once, in the log itself, where the user looks; the relay goes on.
        [this](const QString& why) {
            Add(LogEntry{0, why.toUtf8(), EntryOrigin{}, QByteArray(), EntryKind::Notice});
        },
        Qt::QueuedConnection);
    return true;
}

bool TLog::NameCapture(QString* Error)
{
    if (capture_ && capture_->publish())
        return true;
    if (Error)
        *Error = capture_ ? capture_->error() : QStringLiteral("No capture is running");
    DropCapture();
    return false;
}

void TLog::DropCapture()
{
    LiveCapture* previous = nullptr;
    {
        const std::lock_guard lock(addMutex_);
        previous = std::exchange(capture_, nullptr);
    }
    delete previous;
}
