#pragma once

#include "AppendMutex.h"
#include "EntryOrigin.h"
#include "LogEntry.h"
#include "SpillFile.h"
#include "TColor.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class AppendSlots;
class DateTimeText;
class EntryListener;
class FindBar;
class LiveCapture;
class LogFileJob;
class LogFileTask;
class QAbstractEventDispatcher;
class QAction;
class QMenu;
class LogStore;
class LogView;
class PairBook;
class QTimer;

// The log window: every event of the relay becomes one entry, a title line that begins with the
// local date and time, followed by the data as text or as a hex dump, in the colour of its pair.
//
// An entry comes as one value, LogEntry, through Add, which stamps it with the time, the character
// set and the display mode (Debugstring) of the moment, appends it to the store, notes it in the
// pair book and in the live capture, and tells the view, which only reads the store. Entries travel
// as values because the older form, a caller that sets EntryColor and EntryTitle and then calls
// AddEntry, keeps the entry in the log's fields between two calls and so cannot take entries from
// several threads. EntryColor, EntryTitle and AddEntry stay as a front that builds the value, for
// the window's thread only.
//
// Threads. Add may be called from any thread, by several at the same time. It is synchronous:
// appenders take the log's append mutex in turn, and under it an entry is stamped, stored, noted in
// the pair book and handed to the capture, so when Add returns the entry has its place in the one
// order of the log ("logged before it is sent" holds for every thread), and since the time is read
// under the same mutex and never goes below the last one given, times never go backwards down the
// log. NotePairEndpoints may be called from any thread as well. The window itself is told on its
// own thread: an Add there updates the view at once, as before; Adds on other threads post one
// queued notification until the window has taken it (however many entries come meanwhile, and at
// most one per kNotifyMs, since a post takes the event queue's lock), and on it the store publishes
// what was appended (LogStore::catchUp) and the view follows. No widget is touched off the window's
// thread. The turns of a thread's event loop bound how long its appends wait for the disk: the
// first Add on a thread hooks that thread's event dispatcher.
//
// The window's thread never waits for an appender. Its changes of the log that appenders must see
// between two entries (Clear, the twice-a-second poll, the spill settings) are requests: the
// window marks them in one atomic word (the settings beside it, under a mutex held only to copy
// them) and performs them itself when the append mutex is free at that moment (try_lock, never
// a wait), as an append of its own would; otherwise the appender that holds the mutex performs
// them when it lets go, and every appender looks at the word before its entry. A clear shows at
// once in the window (the store's reader moves to an empty generation) and takes its place in
// the order where it is performed, the pair book's with it; a resume entry is added by whoever
// performs the poll. The clock, the locale and the capture's start, which tests and the menu
// change rarely, take the append mutex for a few steps each.
// A notice (EntryKind::Notice), a source's own words, is stored as text whatever Debugstring says,
// and reaches the pair book and the capture without a stream of its own (LogEntry::streamOrigin).
//
// The log keeps its bytes on disk (LogStore) and has no capacity bound of its own: it grows until
// Clear, or until the disk is nearly full. Add never throws: when the log cannot store an entry it
// stops, says so in an entry of its own, and resumes after Clear or once the cause has gone. The
// window's title shows how many entries the log holds and how many bytes it has on disk.
//
// Every entry is stamped with the time to the microsecond, read when it takes its place in the
// log's order. Reading it once per burst, as a log fed by one thread could, would let one thread's
// stale time follow another thread's fresh one.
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

    // Adds one entry: see above. Any thread may call it.
    void Add(const LogEntry& Entry);

    // The front of the older form: an entry of EntryColor and EntryTitle with Data, of no pair.
    TColor EntryColor = 0;
    QByteArray EntryTitle;
    void AddEntry(const QByteArray& Data);
    // The addresses of a pair's far ends, for the capture files; any thread may call it.
    void NotePairEndpoints(quint32 Pair, const PairEndpoints& Endpoints);

    // Writes the log's text (as Copy gives it) or a pcapng capture of its pairs to Path in the
    // background of the window, with progress and cancel; FileJobFinished reports the end. False
    // when a save or an export is still running.
    bool SaveLogTo(const QString& Path);
    bool ExportPcapngTo(const QString& Path);
    // Writes every entry of a pair to a pcapng file as it arrives; false with Error when the file
    // cannot be written.
    bool StartCapture(const QString& Path, QString* Error);
    // StartCapture in two steps, for a relay that must capture every pair from its first one but
    // may give the file its name only once it listens: BeginCapture takes entries from its return
    // on into a new file that has no name yet, NameCapture gives it the name, and DropCapture
    // ends a capture not yet named and removes its file (an earlier file of that name stays as
    // it was). Both false with Error on failure.
    bool BeginCapture(const QString& Path, QString* Error);
    bool NameCapture(QString* Error);
    void DropCapture();

    // Listener takes every entry from now on as it takes its place, beside the store (see
    // EntryListener); it stays the caller's and must outlive the log or be removed first.
    void AddEntryListener(EntryListener* Listener);
    void RemoveEntryListener(EntryListener* Listener);
    // Whether the store keeps the entries and the window shows them; true by default. A relay
    // without a window sets it to false before the first entry: nobody could read or clear what
    // the store kept, so entries go only to the capture and the listeners, and the window never
    // shows itself.
    void SetKeepEntries(bool Keep);
    // How many ended pairs' endpoints the book keeps while no entries are kept.
    static constexpr qsizetype kEndedPairsKeptWithoutEntries = 65536;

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
    // Text the caption ends with after its own ("  keys to FILE" while session keys are logged);
    // empty for none.
    void SetCaptionSuffix(const QString& Suffix);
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

    // One pair's entries alone (TLogFilter.cpp). ShowPair shows only the entries of PairNumber
    // (the log's own notices of no pair are hidden), the newest first: the first screen shows at
    // once and the rest is found in the background. Find, Copy, Save log and Export pcapng work
    // on what is shown. ShowAll returns to the whole log with the caret at the same entry.
    void ShowPair(quint32 PairNumber);
    // The same with the caret at the pair's first entry, which is then found first.
    void ShowPairFromFirst(quint32 PairNumber);
    void ShowAll();
    // The pair shown alone, 0 for the whole log.
    quint32 ShownPair() const;
    QAction* ShowPairOnly1 = nullptr; // the pair of the entry at the caret
    QAction* ShowAll1 = nullptr;      // shown while one pair is
    void ShowPairOnly1Click();
    void ShowAll1Click() { ShowAll(); }
    void SaveLog1Click();
    void ExportPcapng1Click();

signals:
    // Emitted when an entry has shown the hidden window and brought it to the front.
    void BroughtToFront();
    // The user has switched LineMode: the relayed traffic is to go in lines (On) or raw chunks.
    void LineModeChanged(bool On);
    // A save or an export has ended: Error is empty on success.
    void FileJobFinished(const QString& Error, bool Cancelled);
    // The pair shown alone has changed: PairNumber, or 0 for the whole log.
    void ShownPairChanged(quint32 PairNumber);

protected:
    bool event(QEvent* Event) override;

private:
    static constexpr int kPollIntervalMs = 500;
    // The least time between two notifications of entries added on other threads.
    static constexpr int kNotifyMs = 10;

    // The bits of requests_.
    static constexpr unsigned kClearRequest = 1;
    static constexpr unsigned kPollRequest = 2;
    static constexpr unsigned kSettingsRequest = 4;

    void buildMenu();
    void wireAction(QAction* action, void (TLog::*handler)());
    void request(unsigned bits);
    int slotOfThisThread();
    void addThroughSlot(int slot, const LogEntry& entry);
    void addPosted();
    void addLocked(const LogEntry& entry);
    bool serveRequests();
    void serveRequestsAfterAdd();
    void readClock();
    void hookTurns();
    void entriesArrived();
    void showForEntry();
    void clearLog();
    void updateCaption();
    void fitOuterSize();
    void addFileItems();
    void addFilterItems();
    void updateFilterItems();
    QString filterCaption() const;
    bool startFileJob(std::unique_ptr<LogFileTask> task, const QString& path);

    QString captionSuffix_;
    std::unique_ptr<LogStore> store_;
    std::unique_ptr<PairBook> pairs_;
    std::unique_ptr<DateTimeText> dateTimeText_;
    // The entries other threads have handed over for the holder of addMutex_ (see AppendSlots).
    std::unique_ptr<AppendSlots> slots_;
    const quint64 serial_;
    // Taken by every appender and by the window's changes of the log; see above.
    AppendMutex addMutex_;
    // The stamp of the entry being added (under addMutex_): the moment read last, the character
    // set and the display mode, which the menu's items set on the window's thread.
    EntryStamp stamp_;
    qint64 stampSecond_ = 0; // the epoch second of stamp_.dateTime
    std::atomic<bool> hexMode_{false};
    std::atomic<LogEncoding> encoding_{LogEncoding::Windows1252};
    // The window's requests that the next holder of addMutex_ performs (see above).
    std::atomic<unsigned> requests_{0};
    std::mutex requestMutex_;
    SpillSettings requestedSettings_;
    // Whether a notification of entries added on other threads is on its way to the window.
    std::atomic<bool> notifyQueued_{false};
    // The event dispatchers of the threads that have appended, with the hooks of their turns
    // (under addMutex_).
    std::vector<std::pair<QAbstractEventDispatcher*, QMetaObject::Connection>> turnHooks_;
    QTimer* pollTimer_ = nullptr;
    bool outerSizeFitted_ = false;
    QPointer<LogFileJob> fileJob_;
    LiveCapture* capture_ = nullptr;
    // Under addMutex_.
    std::vector<EntryListener*> listeners_;
    std::atomic<bool> keepEntries_{true};
};
