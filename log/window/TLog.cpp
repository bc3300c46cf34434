#include "TLog.h"

#include "AppendSlots.h"

#include "DateTimeText.h"
#include "EntryListener.h"
#include "FindBar.h"
#include "LiveCapture.h"
#include "LogCaption.h"
#include "LogFileJob.h"
#include "LogStore.h"
#include "LogView.h"
#include "PairBook.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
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
    setWindowTitle(LogCaption::of(0, 0, false));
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

    buildMenu();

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

void TLog::updateCaption()
{
    QString caption =
        LogCaption::of(store_->entryCount(), store_->bytesOnDisk(), store_->stopped());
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
