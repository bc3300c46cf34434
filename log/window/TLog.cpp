#include "TLog.h"

#include "DateTimeText.h"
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
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <new>

namespace {

// The window's size with its frame.
constexpr QSize kOuterSize(518, 606);

} // namespace

TLog::TLog(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      store_(std::make_unique<LogStore>()), pairs_(std::make_unique<PairBook>()),
      dateTimeText_(std::make_unique<DateTimeText>())
{
    setWindowTitle(QStringLiteral("Log"));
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
    Copy1 = PopupMenu->addAction(QStringLiteral("&Copy"));
    Clear1 = PopupMenu->addAction(QStringLiteral("&Clear"));
    Refresh1 = PopupMenu->addAction(QStringLiteral("&Refresh"));
    LineMode1 = PopupMenu->addAction(QStringLiteral("&LineMode"));
    Debugstring1 = PopupMenu->addAction(QStringLiteral("&Debugstring"));
    Wordwrap1 = PopupMenu->addAction(QStringLiteral("&Word wrap"));
    for (QAction* item : {Refresh1, LineMode1, Debugstring1, Wordwrap1})
        item->setCheckable(true);
    Refresh1->setChecked(true);
    // Like Debugstring, the character set applies to the entries that follow.
    Encoding1 = PopupMenu->addMenu(QStringLiteral("&Encoding"));
    auto* encodings = new QActionGroup(Encoding1);
    for (const LogEncoding encoding : AllLogEncodings()) {
        QAction* item = Encoding1->addAction(LogEncodingName(encoding));
        item->setCheckable(true);
        item->setChecked(encoding == stamp_.encoding);
        encodings->addAction(item);
        connect(item, &QAction::triggered, this, [this, encoding] { stamp_.encoding = encoding; });
    }
    Find1 = PopupMenu->addAction(QStringLiteral("&Find\u2026"));
    // The key itself is the find bar's window shortcut; the item only shows it.
    Find1->setShortcut(QKeySequence::Find);
    Find1->setShortcutContext(Qt::WidgetShortcut);
    connect(Find1, &QAction::triggered, this, &TLog::Find1Click);
    addFileItems();
    LogWnd->setPopupMenu(PopupMenu);

    connect(Copy1, &QAction::triggered, this, &TLog::Copy1Click);
    connect(Clear1, &QAction::triggered, this, &TLog::Clear1Click);
    wireAction(Refresh1, &TLog::Refresh1Click);
    wireAction(LineMode1, &TLog::LineMode1Click);
    wireAction(Debugstring1, &TLog::Debugstring1Click);
    wireAction(Wordwrap1, &TLog::Wordwrap1Click);

    // A turn of the event loop ends a burst of entries; the next entry reads the clock again, and
    // may wait for the disk again.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        const auto newTurn = [this] {
            clockFresh_ = false;
            store_->newTurn();
        };
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, newTurn);
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, newTurn);
    }
    pollTimer_ = new QTimer(this);
    connect(pollTimer_, &QTimer::timeout, this, &TLog::PollStore);
    pollTimer_->start(kPollIntervalMs);

    FormCreate();
}

TLog::~TLog()
{
    // A running save and the live capture read the store; they end before it goes (a save that
    // has not finished leaves an earlier file as it was, the capture writes what it holds).
    delete fileJob_.data();
    delete capture_;
    capture_ = nullptr;
}

void TLog::readClock(bool force)
{
    if (force || !clockFresh_ || clockInjected_ || ++entriesOnClock_ >= kEntriesPerClockRead) {
        stamp_.timeUs = dateTimeText_->nowUs();
        stamp_.dateTime = dateTimeText_->text(stamp_.timeUs);
        clockFresh_ = true;
        entriesOnClock_ = 0;
    }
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
    store_->setSettings(Settings);
}

void TLog::PollStore()
{
    readClock(true);
    if (store_->poll(stamp_.dateTime, stamp_.timeUs))
        LogWnd->contentAdded();
    updateCaption();
}

void TLog::updateCaption()
{
    QString caption = QStringLiteral("Log");
    const qint64 entries = store_->entryCount();
    if (entries > 0 || store_->stopped()) {
        const qint64 bytes = store_->bytesOnDisk();
        const QString onDisk =
            bytes >= (qint64(1) << 30)
                ? QString::number(double(bytes) / double(1 << 30), 'f', 2) + QStringLiteral(" GiB")
                : QString::number(double(bytes) / double(1 << 20), 'f', 1) + QStringLiteral(" MiB");
        caption += QStringLiteral(" (%1 %2, %3 on disk%4)")
                       .arg(QLocale::c().toString(entries),
                            entries == 1 ? QStringLiteral("entry") : QStringLiteral("entries"),
                            onDisk, store_->stopped() ? QStringLiteral(", stopped") : QString());
    }
    if (caption != windowTitle())
        setWindowTitle(caption);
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
    clockInjected_ = bool(Clock);
    dateTimeText_->setClock(std::move(Clock));
    clockFresh_ = false;
}

void TLog::SetLocale(const QLocale& Locale)
{
    dateTimeText_->setLocale(Locale);
    clockFresh_ = false;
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
    store_->clear();
    pairs_->logCleared();
    LogWnd->contentCleared();
}

void TLog::Add(const LogEntry& Entry)
{
    if (!isVisible()) {
        show();
        raise();
        activateWindow();
        emit BroughtToFront();
    }
    // Nothing is formatted here: the store keeps the bytes and the stamp, and the lines are made
    // when they are painted, so an entry costs the same whatever its size.
    readClock(false);
    stamp_.hexMode = Debugstring1->isChecked();
    const bool kept = store_->append(Entry, stamp_);
    // The book and the capture see the entry as the pair's streams do: a notice's words are not
    // bytes that passed.
    const EntryOrigin origin = Entry.streamOrigin();
    pairs_->noteEntry(origin, Entry.data.size(), kept, store_->entryCount());
    if (capture_)
        capture_->entry(origin, stamp_.timeUs, Entry.data);
    // The caret, the selection and the scroll position are exact when this returns; the view
    // repaints at its bounded rate however fast entries arrive.
    LogWnd->entriesAdded(Refresh1->isChecked());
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
