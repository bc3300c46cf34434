#pragma once

#include "EntryOrigin.h"
#include "LogEntry.h"
#include "TColor.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class DateTimeText;
class FindBar;
class LiveCapture;
class LogFileJob;
class LogFileTask;
class QAction;
class QMenu;
class LogStore;
class LogView;
class PairBook;
class QTimer;
struct SpillSettings;

// The log window: every event of the relay becomes one entry, a title line that begins with the
// local date and time, followed by the data as text or as a hex dump, in the colour of its pair.
//
// An entry comes as one value, LogEntry, through Add, which stamps it with the time, the character
// set and the display mode (Debugstring) of the moment, appends it to the store, notes it in the
// pair book and in the live capture, and tells the view, which only reads the store. Entries travel
// as values because the older form, a caller that sets EntryColor and EntryTitle and then calls
// AddEntry, keeps the entry in the log's fields between two calls and so cannot take entries from
// several threads; a relay whose pairs run on threads of their own posts LogEntry values to the
// log's thread instead. EntryColor, EntryTitle and AddEntry stay as a front that builds the value.
// A notice (EntryKind::Notice), a source's own words, is stored as text whatever Debugstring says,
// and reaches the pair book and the capture without a stream of its own (LogEntry::streamOrigin).
//
// The log keeps its bytes on disk (LogStore) and has no capacity bound of its own: it grows until
// Clear, or until the disk is nearly full. Add never throws: when the log cannot store an entry it
// stops, says so in an entry of its own, and resumes after Clear or once the cause has gone. The
// window's title shows how many entries the log holds and how many bytes it has on disk.
//
// Every entry is stamped with the time to the microsecond. The clock is read once per turn of the
// event loop (and at least every kEntriesPerClockRead entries), since a burst of entries handled
// in one turn arrived together.
//
// The window is a top-level window, hidden at start; closing it only hides it. The menu items
// toggle their own check marks; LineMode also reports its change (LineModeChanged) to whoever
// relays the traffic, which holds the mode. PopupMenu is also the main window's context menu.
class TLog : public QWidget
{
    Q_OBJECT

public:
    explicit TLog(QWidget* Parent = nullptr);
    ~TLog() override;

    // Adds one entry: see above. The entry may have been built on any thread; Add runs on the
    // log's own.
    void Add(const LogEntry& Entry);

    // The front of the older form: an entry of EntryColor and EntryTitle with Data, of no pair.
    TColor EntryColor = 0;
    QByteArray EntryTitle;
    void AddEntry(const QByteArray& Data);
    // The addresses of a pair's far ends, for the capture files.
    void NotePairEndpoints(quint32 Pair, const PairEndpoints& Endpoints);

    // Writes the log's text (as Copy gives it) or a pcapng capture of its pairs to Path in the
    // background of the window, with progress and cancel; FileJobFinished reports the end. False
    // when a save or an export is still running.
    bool SaveLogTo(const QString& Path);
    bool ExportPcapngTo(const QString& Path);
    // Writes every entry of a pair to a pcapng file as it arrives; false with Error when the file
    // cannot be written.
    bool StartCapture(const QString& Path, QString* Error);

    // The entries as stored, for readers other than the view: LogStore::entryCount() and
    // LogStore::entry(i), which gives an entry's title, colour, data, date-time text, kind and
    // whether it is shown as a hex dump.
    const LogStore& Store() const;
    // The store for the few callers that change how it works (settings, cache dropping).
    LogStore& MutableStore();
    // The pairs' endpoints and the stretches of their streams that the log did not keep.
    const PairBook& Pairs() const;
    // Where the log keeps its files and the limits they live under; the default puts them in the
    // user's cache folder and keeps 1 GiB or 5 % of the disk free.
    void SetSpillSettings(const SpillSettings& Settings);
    // Lets a stopped log resume if it can and updates the window title; runs twice a second.
    void PollStore();

    // The clock and the locale of the date-time text at the start of every title line; tests fix
    // them. By default the system clock and the system locale.
    void SetClock(std::function<QDateTime()> Clock);
    void SetLocale(const QLocale& Locale);

    LogView* LogWnd = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* Copy1 = nullptr;
    QAction* Clear1 = nullptr;
    QAction* Refresh1 = nullptr;
    QAction* LineMode1 = nullptr;
    QAction* Debugstring1 = nullptr;
    QAction* Wordwrap1 = nullptr;
    // The character set of the entries that follow, one checkable item per LogEncoding.
    QMenu* Encoding1 = nullptr;
    QAction* Find1 = nullptr;
    FindBar* FindBar1 = nullptr;
    QAction* SaveLog1 = nullptr;
    QAction* ExportPcapng1 = nullptr;

    void FormCreate();
    void Copy1Click();
    void Clear1Click();
    void Refresh1Click();
    // Toggles the check mark and reports the new state with LineModeChanged.
    void LineMode1Click();
    void Debugstring1Click();
    void Wordwrap1Click();
    // Shows the window if it is hidden and opens its find bar.
    void Find1Click();

    // The size of the area inside a frame of Margins that gives the window the outer size Outer.
    static QSize ClientSizeFor(const QSize& Outer, const QMargins& Margins);
    void SaveLog1Click();
    void ExportPcapng1Click();

signals:
    // Emitted when an entry has shown the hidden window and brought it to the front.
    void BroughtToFront();
    // The user has switched LineMode: the relayed traffic is to go in lines (On) or raw chunks.
    void LineModeChanged(bool On);
    // A save or an export has ended: Error is empty on success.
    void FileJobFinished(const QString& Error, bool Cancelled);

protected:
    bool event(QEvent* Event) override;

private:
    static constexpr int kEntriesPerClockRead = 64;
    static constexpr int kPollIntervalMs = 500;

    void wireAction(QAction* action, void (TLog::*handler)());
    void readClock(bool force);
    void clearLog();
    void updateCaption();
    void fitOuterSize();
    void addFileItems();
    bool startFileJob(std::unique_ptr<LogFileTask> task, const QString& path);

    std::unique_ptr<LogStore> store_;
    std::unique_ptr<PairBook> pairs_;
    std::unique_ptr<DateTimeText> dateTimeText_;
    // The stamp of the entries being added: the moment read last and the character set chosen in
    // the menu; the display mode is read from Debugstring1 for each entry.
    EntryStamp stamp_;
    bool clockFresh_ = false;
    bool clockInjected_ = false;
    int entriesOnClock_ = 0;
    QTimer* pollTimer_ = nullptr;
    bool outerSizeFitted_ = false;
    QPointer<LogFileJob> fileJob_;
    LiveCapture* capture_ = nullptr;
};
