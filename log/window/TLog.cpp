#include "TLog.h"

#include "AppendSlots.h"

#include "DateTimeText.h"
#include "EntryListener.h"
#include "FindBar.h"
#include "LiveCapture.h"
#include "LogFileJob.h"
#include "LogStore.h"
#include "LogView.h"
#include "PairBook.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QMenu>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <new>

namespace {

// The window's size with its frame.
constexpr QSize kOuterSize(518, 606);

std::atomic<quint64> logsMade{0};

} // namespace

TLog::TLog(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      store_(std::make_unique<LogStore>()), pairs_(std::make_unique<PairBook>()),
      dateTimeText_(std::make_unique<DateTimeText>()), slots_(std::make_unique<AppendSlots>()),
      serial_(++logsMade)
{
    setWindowTitle(tr("Log"));
    // move() places the outer frame's top-left corner; resize() sets the client area, so the
    // window takes the outer size only once a window manager has framed it (fitOuterSize).
    move(573, 167);
    resize(kOuterSize);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // The main window's closing ends the program, not this one's; closing the log only hides it.
    setAttribute(Qt::WA_QuitOnClose, false);

    LogWnd = new LogView(*store_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(LogWnd);
    FindBar1 = new FindBar(store_.get(), LogWnd, this);
    layout->addWidget(FindBar1);

    PopupMenu = new QMenu(this);
    Copy1 = PopupMenu->addAction(tr("&Copy"));
    Clear1 = PopupMenu->addAction(tr("&Clear"));
    Refresh1 = PopupMenu->addAction(tr("&Refresh"));
    LineMode1 = PopupMenu->addAction(tr("&LineMode"));
    Debugstring1 = PopupMenu->addAction(tr("&Debugstring"));
    Wordwrap1 = PopupMenu->addAction(tr("&Word wrap"));
    for (QAction* item : {Refresh1, LineMode1, Debugstring1, Wordwrap1})
        item->setCheckable(true);
    Refresh1->setChecked(true);
    // Like Debugstring, the character set applies to the entries that follow.
    Encoding1 = PopupMenu->addMenu(tr("&Encoding"));
    auto* encodings = new QActionGroup(Encoding1);
    for (const LogEncoding encoding : AllLogEncodings()) {
        QAction* item = Encoding1->addAction(LogEncodingName(encoding));
        item->setCheckable(true);
        item->setChecked(encoding == stamp_.encoding);
        encodings->addAction(item);
        connect(item, &QAction::triggered, this, [this, encoding] { encoding_ = encoding; });
    }
    Find1 = PopupMenu->addAction(tr("&Find\u2026"));
    // The key itself is the find bar's window shortcut; the item only shows it.
    Find1->setShortcut(QKeySequence::Find);
    Find1->setShortcutContext(Qt::WidgetShortcut);
    connect(Find1, &QAction::triggered, this, &TLog::Find1Click);
    addFileItems();
    addFilterItems();
    LogWnd->setPopupMenu(PopupMenu);

    connect(Copy1, &QAction::triggered, this, &TLog::Copy1Click);
    connect(Clear1, &QAction::triggered, this, &TLog::Clear1Click);
    wireAction(Refresh1, &TLog::Refresh1Click);
    wireAction(LineMode1, &TLog::LineMode1Click);
    wireAction(Debugstring1, &TLog::Debugstring1Click);
    wireAction(Wordwrap1, &TLog::Wordwrap1Click);

    // A turn of the event loop ends a burst of entries; the next entry may wait for the disk
    // again. The window's thread is hooked here, other threads at their first entry.
    hookTurns();
    pollTimer_ = new QTimer(this);
    connect(pollTimer_, &QTimer::timeout, this, &TLog::PollStore);
    pollTimer_->start(kPollIntervalMs);

    FormCreate();
}

TLog::~TLog()
{
    for (const auto& [dispatcher, connection] : turnHooks_)
        disconnect(connection);
    // A running save and the live capture read the store; they end before it goes (a save that
    // has not finished leaves an earlier file as it was, the capture writes what it holds).
    delete fileJob_.data();
    delete capture_;
    capture_ = nullptr;
}

void TLog::readClock()
{
    // A clock set back (by the system or a test) holds the log's time until it catches up, so
    // that the order of the log and the order of its times stay one.
    const qint64 now = dateTimeText_->nowUs();
    if (now >= stamp_.timeUs || stamp_.dateTime.isEmpty()) {
        // The text changes once a second; within it the shared text stays, so that an entry does
        // not touch its reference count (a word every appending thread would write).
        const qint64 second = now >= 0 ? now / 1000000 : (now - 999999) / 1000000;
        if (second != stampSecond_ || stamp_.dateTime.isEmpty()) {
            stamp_.dateTime = dateTimeText_->text(now);
            stampSecond_ = second;
        }
        stamp_.timeUs = now;
    }
}

void TLog::hookTurns()
{
    // The last log hooked on this thread answers the common case without the mutex. Logs are told
    // apart by a serial number, since a new log may take the address of one deleted.
    thread_local quint64 hooked = 0;
    if (hooked == serial_)
        return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    const std::lock_guard lock(addMutex_);
    hooked = serial_;
    for (const auto& [known, connection] : turnHooks_) {
        if (known == dispatcher && connection)
            return;
    }
    // The hook runs on the dispatcher's own thread and resets only that thread's allowance.
    LogStore* store = store_.get();
    const auto newTurn = [store] { store->newTurn(); };
    turnHooks_.emplace_back(dispatcher, connect(dispatcher, &QAbstractEventDispatcher::awake,
                                                dispatcher, newTurn, Qt::DirectConnection));
    turnHooks_.emplace_back(dispatcher, connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                                dispatcher, newTurn, Qt::DirectConnection));
}

LogStore& TLog::MutableStore()
{
    return *store_;
}

const PairBook& TLog::Pairs() const
{
    return *pairs_;
}

void TLog::SetSpillSettings(const SpillSettings& Settings)
{
    {
        const std::lock_guard lock(requestMutex_);
        requestedSettings_ = Settings;
    }
    request(kSettingsRequest);
}

void TLog::PollStore()
{
    request(kPollRequest);
    updateCaption();
}

void TLog::request(unsigned bits)
{
    requests_.fetch_or(bits, std::memory_order_seq_cst);
    // Performed here only when no appender holds the mutex; one that does sees the request when it
    // lets go (serveRequestsAfterAdd), so the window never waits.
    bool added = false;
    if (addMutex_.try_lock()) {
        added = serveRequests();
        addMutex_.unlock();
    }
    // The poll's entry has been taken by the window already (see LogStore::publishOnReaderThread).
    if (added)
        LogWnd->contentAdded();
}

bool TLog::serveRequests()
{
    const unsigned bits = requests_.exchange(0, std::memory_order_acq_rel);
    bool added = false;
    if (bits & kSettingsRequest) {
        SpillSettings settings;
        {
            const std::lock_guard lock(requestMutex_);
            settings = requestedSettings_;
        }
        store_->setSettings(settings);
    }
    // The store's own word says whether a clear is due, so that the pair book is cleared at the
    // same place in the order whichever appender sees the request first.
    if (store_->applyClear())
        pairs_->logCleared();
    if (bits & kPollRequest) {
        readClock();
        added = store_->poll(stamp_.dateTime, stamp_.timeUs);
    }
    return added;
}

void TLog::serveRequestsAfterAdd()
{
    // The window's try_lock may have failed just before this thread let go of the mutex. The look
    // at the word is a read-modify-write, so it reads the latest value: if it comes before the
    // window's fetch_or, it synchronises with it, and then the window's try_lock comes after this
    // thread's unlock and takes the mutex itself. Either way one of the two serves the request.
    // (A fence and a plain load would do as much, but the thread sanitizer cannot follow fences.)
    if (requests_.fetch_or(0, std::memory_order_acq_rel) == 0 || !addMutex_.try_lock())
        return;
    serveRequests();
    addMutex_.unlock();
}

QLocale TLog::WindowLocale()
{
    // The translation names its own locale, so the numbers follow the language the window's words
    // are in, whatever LC_NUMERIC says; without a translation the source language's.
    return QLocale(
        tr("en_US", "The locale of this translation, which formats the window's numbers"));
}

QString TLog::BytesText(qint64 Bytes)
{
    const QLocale locale = WindowLocale();
    if (Bytes >= (qint64(1) << 30))
        return tr("%1 GiB").arg(locale.toString(double(Bytes) / double(1 << 30), 'f', 2));
    return tr("%1 MiB").arg(locale.toString(double(Bytes) / double(1 << 20), 'f', 1));
}

int TLog::pluralCount(qint64 count)
{
    // The plural rules of both languages look at the last two digits and at whether the count is
    // one, so a count beyond int takes the form of a count as large with the same last six digits.
    return count <= std::numeric_limits<int>::max() ? int(count) : int(count % 1000000 + 1000000);
}

QString TLog::CaptionFor(qint64 Entries, qint64 Bytes, bool Stopped)
{
    if (Entries == 0 && !Stopped)
        return tr("Log");
    // Whole sentences with the count's plural forms, so that a translation can order the words as
    // its language does.
    const QString count = WindowLocale().toString(Entries);
    const QString onDisk = BytesText(Bytes);
    const int n = pluralCount(Entries);
    return Stopped ? tr("Log (%1 entries, %2 on disk, stopped)", nullptr, n).arg(count, onDisk)
                   : tr("Log (%1 entries, %2 on disk)", nullptr, n).arg(count, onDisk);
}

void TLog::updateCaption()
{
    QString caption = CaptionFor(store_->entryCount(), store_->bytesOnDisk(), store_->stopped());
    caption += filterCaption();
    caption += captionSuffix_;
    if (caption != windowTitle())
        setWindowTitle(caption);
}

void TLog::SetCaptionSuffix(const QString& Suffix)
{
    captionSuffix_ = Suffix;
    updateCaption();
}

void TLog::wireAction(QAction* action, void (TLog::*handler)())
{
    // A checkable QAction flips its own check mark before it reports the click, but each handler
    // toggles the mark itself, so that calling it directly does the same as a click. The flip is
    // undone first, so that one click is one toggle.
    connect(action, &QAction::triggered, this, [this, action, handler] {
        action->setChecked(!action->isChecked());
        (this->*handler)();
    });
}

const LogStore& TLog::Store() const
{
    return *store_;
}

void TLog::SetClock(std::function<QDateTime()> Clock)
{
    const std::lock_guard lock(addMutex_);
    dateTimeText_->setClock(std::move(Clock));
    // A clock of a test starts where it likes.
    stamp_.timeUs = 0;
    stamp_.dateTime.clear();
}

void TLog::SetLocale(const QLocale& Locale)
{
    const std::lock_guard lock(addMutex_);
    dateTimeText_->setLocale(Locale);
    store_->setLocale(Locale);
    stamp_.dateTime.clear();
}

void TLog::FormCreate()
{
    // The layout made in the constructor keeps the view filling the client area.
    clearLog();
    EntryTitle.clear();
    EntryColor = 0;
}

void TLog::clearLog()
{
    store_->requestClear();
    LogWnd->contentCleared();
    request(kClearRequest);
}

void TLog::Add(const LogEntry& Entry)
{
    const bool onWindowThread = QThread::currentThread() == thread();
    if (onWindowThread) {
        // The window's thread adds its own entry only, so that no relay thread waits for it.
        {
            const std::lock_guard lock(addMutex_);
            addLocked(Entry);
        }
        serveRequestsAfterAdd();
        if (!keepEntries_.load(std::memory_order_relaxed))
            return;
        showForEntry();
        // The caret, the selection and the scroll position are exact when this returns; the view
        // repaints at its bounded rate however fast entries arrive.
        LogWnd->entriesAdded(Refresh1->isChecked());
        return;
    }
    hookTurns();
    const int slot = slotOfThisThread();
    if (slot < 0) {
        {
            const std::lock_guard lock(addMutex_);
            addLocked(Entry);
        }
        serveRequestsAfterAdd();
    } else {
        addThroughSlot(slot, Entry);
    }
    if (keepEntries_.load(std::memory_order_relaxed) &&
        !notifyQueued_.load(std::memory_order_relaxed) && !notifyQueued_.exchange(true))
        QMetaObject::invokeMethod(this, &TLog::entriesArrived, Qt::QueuedConnection);
}

int TLog::slotOfThisThread()
{
    // Like the hook of the turns, keyed by the log's serial number.
    thread_local quint64 owner = 0;
    thread_local int slot = -1;
    if (owner != serial_) {
        owner = serial_;
        slot = slots_->claim();
    }
    return slot;
}

void TLog::addThroughSlot(int slot, const LogEntry& entry)
{
    AppendSlots::Slot& mine = (*slots_)[slot];
    mine.entry = &entry;
    mine.state.store(AppendSlots::kPosted, std::memory_order_release);
    // A holder adds the entry, or this thread becomes the holder; after a while of spinning it
    // sleeps on the mutex like any waiter.
    constexpr int kSpins = 4000;
    for (int i = 0; mine.state.load(std::memory_order_acquire) != AppendSlots::kAdded; ++i) {
        if (i < kSpins && !addMutex_.try_lock()) {
            AppendMutex::pause();
            continue;
        }
        if (i >= kSpins)
            addMutex_.lock();
        addPosted();
        addMutex_.unlock();
        serveRequestsAfterAdd();
        i = 0;
    }
    mine.state.store(AppendSlots::kFree, std::memory_order_relaxed);
}

void TLog::addPosted()
{
    const int count = slots_->claimed();
    for (int i = 0; i < count; ++i) {
        AppendSlots::Slot& slot = (*slots_)[i];
        if (slot.state.load(std::memory_order_acquire) != AppendSlots::kPosted)
            continue;
        // The poster waits for its slot, so nothing may leave it posted: an entry whose book
        // keeping ran out of memory still counts as added (the store never throws).
        try {
            addLocked(*slot.entry);
        } catch (const std::exception&) {
        }
        slot.state.store(AppendSlots::kAdded, std::memory_order_release);
    }
}

void TLog::addLocked(const LogEntry& Entry)
{
    if (requests_.load(std::memory_order_relaxed) != 0 || store_->clearPending())
        serveRequests();
    // Nothing is formatted here: the store keeps the bytes and the stamp, and the lines are made
    // when they are painted, so an entry costs the same whatever its size.
    readClock();
    stamp_.hexMode = hexMode_.load(std::memory_order_relaxed);
    stamp_.encoding = encoding_.load(std::memory_order_relaxed);
    // Without a store nothing is lost from it: the book counts the entry as kept, so that it
    // gathers no stretches that no export will ever read.
    const bool keep = keepEntries_.load(std::memory_order_relaxed);
    const bool kept = !keep || store_->append(Entry, stamp_);
    // The book and the capture see the entry as the pair's streams do: a notice's words are not
    // bytes that passed.
    const EntryOrigin origin = Entry.streamOrigin();
    pairs_->noteEntry(origin, Entry.data.size(), kept, store_->appendedCount());
    if (capture_)
        capture_->entry(origin, stamp_.timeUs, Entry.data);
    for (EntryListener* listener : listeners_)
        listener->entry(Entry, stamp_);
}

void TLog::AddEntryListener(EntryListener* Listener)
{
    const std::lock_guard lock(addMutex_);
    listeners_.push_back(Listener);
}

void TLog::RemoveEntryListener(EntryListener* Listener)
{
    const std::lock_guard lock(addMutex_);
    std::erase(listeners_, Listener);
}

void TLog::SetKeepEntries(bool Keep)
{
    keepEntries_ = Keep;
    // With no entries kept, nothing can name an ended pair later: only the newest are kept, for
    // the readers still behind (the standard error's line about a close).
    pairs_->boundEndedPairs(Keep ? -1 : kEndedPairsKeptWithoutEntries);
}

void TLog::entriesArrived()
{
    // The notification stays marked as under way for kNotifyMs more, so that appenders post at
    // most one per that time however fast they append (a post takes the event queue's lock); what
    // arrives meanwhile is taken when the time is up.
    const bool added = store_->catchUp();
    QTimer::singleShot(kNotifyMs, this, [this] {
        notifyQueued_ = false;
        if (store_->behind() && !notifyQueued_.exchange(true))
            entriesArrived();
    });
    if (!added)
        return;
    showForEntry();
    LogWnd->entriesAdded(Refresh1->isChecked());
}

void TLog::showForEntry()
{
    if (!isVisible()) {
        show();
        raise();
        activateWindow();
        emit BroughtToFront();
    }
}

void TLog::AddEntry(const QByteArray& Data)
{
    Add(LogEntry{EntryColor, EntryTitle, EntryOrigin{}, Data});
}

void TLog::Copy1Click()
{
    LogWnd->selectAll();
    // The copy is bounded and catches a failed allocation itself, and says so in a message.
    LogWnd->copySelection();
    LogWnd->setSelLength(0);
}

void TLog::Clear1Click()
{
    clearLog();
    // A log that had stopped resumes in the emptied view at once, saying what it missed.
    PollStore();
}

void TLog::Refresh1Click()
{
    Refresh1->setChecked(!Refresh1->isChecked());
}

void TLog::LineMode1Click()
{
    LineMode1->setChecked(!LineMode1->isChecked());
    emit LineModeChanged(LineMode1->isChecked());
}

void TLog::Debugstring1Click()
{
    Debugstring1->setChecked(!Debugstring1->isChecked());
    hexMode_ = Debugstring1->isChecked();
}

void TLog::Find1Click()
{
    if (!isVisible())
        show();
    raise();
    activateWindow();
    FindBar1->open();
}

void TLog::Wordwrap1Click()
{
    Wordwrap1->setChecked(!Wordwrap1->isChecked());
    LogWnd->setWordWrap(Wordwrap1->isChecked());
}

QSize TLog::ClientSizeFor(const QSize& Outer, const QMargins& Margins)
{
    return QSize(std::max(1, Outer.width() - Margins.left() - Margins.right()),
                 std::max(1, Outer.height() - Margins.top() - Margins.bottom()));
}

bool TLog::event(QEvent* Event)
{
    const bool result = QWidget::event(Event);
    switch (Event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
        fitOuterSize();
        break;
    default:
        break;
    }
    return result;
}

// The frame is known only after a window manager has decorated the shown window, which it reports
// with a move or a resize. The first time a frame shows, the area inside it shrinks by the frame,
// unless the user has already given the window another size; without a window manager there is
// no frame and the size stays.
void TLog::fitOuterSize()
{
    if (outerSizeFitted_ || !isVisible() || (windowState() & ~Qt::WindowActive) != 0)
        return;
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    const QMargins margins(inner.left() - outer.left(), inner.top() - outer.top(),
                           outer.right() - inner.right(), outer.bottom() - inner.bottom());
    if (margins.isNull())
        return;
    outerSizeFitted_ = true;
    if (size() == kOuterSize)
        resize(ClientSizeFor(kOuterSize, margins));
}
