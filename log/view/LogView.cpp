#include "LogView.h"

#include "ClipboardCopy.h"
#include "LogStore.h"
#include "LogTextModel.h"
#include "ViewFont.h"

#include <QTimer>

LogView::LogView(const LogStore& Store, QWidget* Parent)
    : TextView(std::make_unique<LogTextModel>(Store), Parent), store_(Store),
      filterTimer_(new QTimer(this))
{
    // "Courier New" by name, so that the substitutes the program installs for it stand in where
    // it is missing, as they do for the rest of the program.
    setFont(ViewFont(QStringLiteral("Courier New"), 11));
    filterTimer_->setInterval(0);
    connect(filterTimer_, &QTimer::timeout, this, [this] { advanceFilter(kFilterSliceMs); });
}

LogView::~LogView() = default;

LogTextModel& LogView::logModel()
{
    return static_cast<LogTextModel&>(mutableModel());
}

const LogTextModel& LogView::logModel() const
{
    return static_cast<const LogTextModel&>(model());
}

const LogLines& LogView::lines() const
{
    return logModel().lines();
}

const PairFilter& LogView::pairFilter() const
{
    return logModel().pairFilter();
}

LineIndex LogView::lineCount() const
{
    return lines().lineCount();
}

QString LogView::line(LineIndex Line) const
{
    return lines().line(Line);
}

void LogView::entriesAdded(bool FollowTail)
{
    if (logModel().filtering())
        advanceFilter(kFilterSliceMs);
    // The caret is set as the user's setSelStart() sets it, with an empty selection; only the
    // refresh differs, which waits for the bounded rate.
    moveCaretQuietly(FollowTail ? textLength() : selStart());
    requestScroll(caret());
    scheduleRefresh();
}

void LogView::contentAdded()
{
    if (logModel().filtering())
        advanceFilter(kFilterSliceMs);
    changed();
}

void LogView::contentCleared()
{
    if (logModel().filtering())
        advanceFilter(kFilterSliceMs);
    contentReset(true);
}

void LogView::copySelection() const
{
    // Every copy, the key's included, goes through the bound and the memory check.
    CopyToClipboardOrExplain(lines(), selStart(), selStart() + selLength(), window());
}

void LogView::showPair(quint32 Pair, bool FromFirst)
{
    if (Pair == 0) {
        showAll();
        return;
    }
    logModel().showPair(Pair, FromFirst);
    const bool done = logModel().stepFilter(qint64(kFilterSliceMs) * 1000000);
    contentReset(true);
    if (!FromFirst)
        moveCaretQuietly(textLength());
    scrollCaret();
    if (done)
        filterTimer_->stop();
    else
        filterTimer_->start();
    emit shownPairChanged(Pair);
    if (done)
        emit filterCompleted();
}

void LogView::showAll()
{
    if (!logModel().filtering())
        return;
    filterTimer_->stop();
    const CharOffset caretAt = toStore(caret());
    const CharOffset anchorAt = toStore(selLength() == 0        ? caret()
                                        : caret() == selStart() ? selStart() + selLength()
                                                                : selStart());
    logModel().showAll();
    setSelection(anchorAt, caretAt);
    scrollCaret();
    emit shownPairChanged(0);
}

quint32 LogView::shownPair() const
{
    return logModel().filtering() ? logModel().pairFilter().pair() : 0;
}

bool LogView::filterComplete() const
{
    return !logModel().filtering() || logModel().pairFilter().complete();
}

CharOffset LogView::toStore(CharOffset Offset) const
{
    return logModel().filtering() ? logModel().filteredLines().toStore(Offset) : Offset;
}

CharOffset LogView::fromStore(CharOffset Offset) const
{
    return logModel().filtering() ? logModel().filteredLines().fromStore(Offset) : Offset;
}

void LogView::advanceFilter(int BudgetMs)
{
    LogTextModel& model = logModel();
    if (!model.filtering())
        return;
    const PairFilter& filter = model.pairFilter();
    const bool wasComplete = filter.complete();
    const bool restarts = filter.stale();
    const qint64 linesAbove = filter.linesFoundAbove();
    const qint64 charsAbove = filter.charsFoundAbove();
    const qint64 top = topRow();
    const CharOffset topOffset = offsetAtRow(top, 0);
    const CharOffset caretAt = caret();
    const CharOffset anchorAt = selLength() == 0        ? caretAt
                                : caretAt == selStart() ? selStart() + selLength()
                                                        : selStart();
    const bool done = model.stepFilter(qint64(BudgetMs) * 1000000);
    const qint64 grewLines = filter.linesFoundAbove() - linesAbove;
    const qint64 grewChars = filter.charsFoundAbove() - charsAbove;
    if (restarts) {
        contentReset(true);
    } else if (grewChars > 0) {
        // The text grew above what is shown: everything the user sees moves down with it.
        setSelection(anchorAt + grewChars, caretAt + grewChars);
        scrollToRow(wordWrap() ? rowOf(topOffset + grewChars) : top + grewLines);
    } else if (!done || !wasComplete) {
        // The scroll bar follows what is found at the bounded rate, as it follows new entries.
        scheduleRefresh();
    }
    if (done)
        filterTimer_->stop();
    else if (!filterTimer_->isActive())
        filterTimer_->start();
    if (done && !wasComplete)
        emit filterCompleted();
}

void LogView::setHighlightSource(LogPainter::HighlightSource Source)
{
    logModel().painter().setHighlightSource(std::move(Source));
    viewport()->update();
}
