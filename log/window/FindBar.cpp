#include "FindBar.h"

#include "LogStore.h"
#include "LogView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <new>

FindBar::FindBar(const LogStore* Store, LogView* View, QWidget* Window)
    : QWidget(Window), store_(Store), view_(View), search_(*Store)
{
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);
    auto* query = new QHBoxLayout;
    auto* options = new QHBoxLayout;
    for (QHBoxLayout* row : {query, options}) {
        row->setSpacing(4);
        rows->addLayout(row);
    }
    text_ = new QLineEdit(this);
    text_->setPlaceholderText(tr("Find in the data"));
    text_->setAccessibleName(tr("Find"));
    hex_ = new QCheckBox(tr("He&x"), this);
    hex_->setToolTip(tr("Find bytes given as hex pairs, such as 0D 0A"));
    matchCase_ = new QCheckBox(tr("Match &case"), this);
    next_ = new QPushButton(tr("&Next"), this);
    previous_ = new QPushButton(tr("&Previous"), this);
    status_ = new QLabel(this);
    // The status takes what room is left and is cut short rather than widen the window, which
    // keeps its size; the whole text is in its tooltip.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status_->setMinimumWidth(status_->fontMetrics().horizontalAdvance(tr("Not found")));
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setMaximumWidth(80);
    progress_->hide();
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->hide();
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("\u00D7"));
    close->setToolTip(tr("Close the find bar (Esc)"));
    close->setAutoRaise(true);
    // The query box takes all the first row leaves, and never less than twenty characters.
    text_->setMinimumWidth(text_->fontMetrics().averageCharWidth() * kQueryMinimumCharacters);
    query->addWidget(new QLabel(tr("Find:"), this));
    query->addWidget(text_, 1);
    for (QWidget* w : std::initializer_list<QWidget*>{previous_, next_, progress_, cancel_, close})
        query->addWidget(w);
    options->addWidget(hex_);
    options->addWidget(matchCase_);
    options->addWidget(status_, 1);
    for (QPushButton* button : {next_, previous_, cancel_})
        button->setAutoDefault(false);

    connect(text_, &QLineEdit::textChanged, this, &FindBar::queryChanged);
    connect(hex_, &QCheckBox::toggled, this, &FindBar::queryChanged);
    connect(matchCase_, &QCheckBox::toggled, this, &FindBar::queryChanged);
    connect(next_, &QPushButton::clicked, this, &FindBar::findNext);
    connect(previous_, &QPushButton::clicked, this, &FindBar::findPrevious);
    connect(cancel_, &QPushButton::clicked, this, &FindBar::cancel);
    connect(close, &QToolButton::clicked, this, &FindBar::closeBar);
    text_->installEventFilter(this);

    slice_.setSingleShot(true);
    slice_.setInterval(0);
    connect(&slice_, &QTimer::timeout, this, &FindBar::runSlice);

    const auto shortcut = [Window](const QKeySequence& keys, auto slot) {
        auto* s = new QShortcut(keys, Window);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, Window, slot);
        return s;
    };
    shortcut(QKeySequence::Find, [this] { open(); });
    shortcut(QKeySequence(Qt::Key_F3), [this] { findNext(); });
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { findPrevious(); });
    escape_ = shortcut(QKeySequence(Qt::Key_Escape), [this] {
        if (searching())
            cancel();
        else
            closeBar();
    });
    escape_->setEnabled(false);
    hide();
}

QString FindBar::status() const
{
    return status_->text();
}

void FindBar::setStatus(const QString& text)
{
    status_->setText(text);
    status_->setToolTip(text);
}

void FindBar::showSearching(bool searching)
{
    // The progress and its Cancel take the place of Previous and Next, which a running search
    // does not take anyway, so that the bar keeps its width. What goes is hidden before what comes
    // is shown, since showing a part lays the window out at once and would widen it meanwhile.
    QWidget* const buttons[] = {previous_, next_};
    QWidget* const running[] = {progress_, cancel_};
    for (QWidget* part : searching ? buttons : running)
        part->hide();
    for (QWidget* part : searching ? running : buttons)
        part->show();
}

void FindBar::open()
{
    show();
    escape_->setEnabled(true);
    queryChanged();
    text_->setFocus(Qt::ShortcutFocusReason);
    text_->selectAll();
}

void FindBar::closeBar()
{
    cancel();
    view_->setHighlightSource(nullptr);
    escape_->setEnabled(false);
    hide();
    view_->setFocus(Qt::OtherFocusReason);
}

void FindBar::cancel()
{
    if (!searching())
        return;
    slice_.stop();
    search_.cancel();
    showSearching(false);
    setStatus(tr("Cancelled"));
    emit searchEnded();
}

void FindBar::queryChanged()
{
    cancel();
    haveMatch_ = false;
    try {
        query_ = std::make_shared<const SearchQuery>(text_->text(), hex_->isChecked(),
                                                     matchCase_->isChecked());
    } catch (const std::bad_alloc&) {
        query_.reset();
    }
    setStatus(query_ ? errorText(query_->error()) : tr("Out of memory"));
    if (!query_ || !query_->isValid()) {
        view_->setHighlightSource(nullptr);
        return;
    }
    const LogStore* store = store_;
    const LogView* view = view_;
    const std::shared_ptr<const SearchQuery> query = query_;
    view_->setHighlightSource(
        [store, view, query](CharOffset from, CharOffset to,
                             std::vector<std::pair<CharOffset, CharOffset>>* out) {
            // The piece lies within one line of one entry, so it is one stretch of the store's text
            // as well, wherever the view's text places it.
            const CharOffset inStore = view->toStore(from);
            const size_t before = out->size();
            LogSearch::matchesIn(*store, *query, inStore, inStore + (to - from), out);
            for (size_t i = before; i < out->size(); ++i) {
                (*out)[i].first = from + ((*out)[i].first - inStore);
                (*out)[i].second = from + ((*out)[i].second - inStore);
            }
        });
}

void FindBar::find(bool forward)
{
    if (isHidden()) {
        open();
        if (text_->text().isEmpty())
            return;
    }
    cancel();
    if (!query_ || !query_->isValid()) {
        setStatus(query_ && query_->error() != SearchQuery::Error::None ? errorText(query_->error())
                                                                        : tr("Type what to find"));
        emit searchEnded();
        return;
    }
    // From the match shown, if it is still the selection, or the caret stands at its start, where
    // a new entry collapses the selection; otherwise from the caret, so that the user can start
    // anywhere with a click.
    const CharOffset selEnd = view_->selStart() + view_->selLength();
    const bool fromMatch = haveMatch_ && matchGeneration_ == view_->model().generation() &&
                           matchPair_ == view_->shownPair() &&
                           ((view_->selStart() == matchStart_ && selEnd == matchEnd_) ||
                            (view_->selLength() == 0 && view_->selStart() == matchStart_));
    DataPosition origin;
    if (fromMatch)
        origin = forward ? match_.end : match_.start;
    else
        origin =
            LogSearch::positionOf(*store_, view_->toStore(forward ? selEnd : view_->selStart()));
    search_.setPair(view_->shownPair());
    search_.start(query_, origin, forward);
    sinceStart_.start();
    setStatus(QString());
    runSlice();
}

void FindBar::runSlice()
{
    LogSearch::State state = LogSearch::State::Failed;
    try {
        state = search_.step(kSliceMs);
    } catch (const std::exception&) {
        // A failed allocation while reading ends this search only; the log and the view are
        // untouched.
        search_.cancel();
        setStatus(tr("The search ran out of memory"));
        showSearching(false);
        emit searchEnded();
        return;
    }
    if (state == LogSearch::State::Running) {
        if (sinceStart_.elapsed() >= kProgressAfterMs) {
            showSearching(true);
            progress_->setValue(int(search_.progress() * 1000));
            setStatus(tr("Searching\u2026"));
        }
        slice_.start();
        return;
    }
    ended();
}

void FindBar::ended()
{
    showSearching(false);
    switch (search_.state()) {
    case LogSearch::State::Found: {
        match_ = search_.match();
        matchStart_ = view_->fromStore(LogSearch::charOf(*store_, match_.start, false));
        matchEnd_ = view_->fromStore(LogSearch::charOf(*store_, match_.end, true));
        matchGeneration_ = view_->model().generation();
        matchPair_ = search_.pair();
        haveMatch_ = true;
        view_->setSelection(matchStart_, matchEnd_);
        view_->scrollCaret();
        setStatus(search_.wrapped() ? tr("Went round the end of the log") : QString());
        break;
    }
    case LogSearch::State::NotFound:
        setStatus(tr("Not found"));
        break;
    case LogSearch::State::Failed:
        setStatus(errorText(search_.error()));
        break;
    case LogSearch::State::Idle:
    case LogSearch::State::Running:
        break;
    }
    emit searchEnded();
}

bool FindBar::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == text_ && Event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            find(!(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

QString FindBar::errorText(SearchQuery::Error error)
{
    switch (error) {
    case SearchQuery::Error::NotHexPairs:
        return tr("Hex input must be pairs of hex digits, such as 2B 4F 4B");
    case SearchQuery::Error::None:
        break;
    }
    return QString();
}

QString FindBar::errorText(LogSearch::Error error)
{
    switch (error) {
    case LogSearch::Error::Unreadable:
        return tr("The log file could not be read");
    case LogSearch::Error::Cleared:
        return tr("The log was cleared");
    case LogSearch::Error::None:
        break;
    }
    return QString();
}
