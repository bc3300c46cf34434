#include "LogView.h"

#include "ClipboardCopy.h"
#include "LogStore.h"
#include "LogViewAccessible.h"
#include "ViewFont.h"

#include <QAccessible>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

LogView::LogView(const LogStore& Store, QWidget* Parent)
    : QAbstractScrollArea(Parent), store_(Store), painter_(Store, rows_),
      verticalBar_(verticalScrollBar()), horizontalBar_(horizontalScrollBar()),
      refresh_([this] { refreshNow(); })
{
    // Both bars stay, as in a text control with both scroll bars: a bar that appears and goes
    // would change the width of the grid, and with it the wrap columns, as the content changes.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    // "Courier New" by name, so that the substitutes the program installs for it stand in where
    // it is missing, as they do for the rest of the program.
    setFont(ViewFont(QStringLiteral("Courier New"), 11));
    // The painter fills every pixel it is asked for, so the widgets below need not paint the same
    // area first.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    static const bool accessibleFactory = [] {
        QAccessible::installFactory(&LogViewAccessible::factory);
        return true;
    }();
    Q_UNUSED(accessibleFactory);
    viewport()->setCursor(Qt::IBeamCursor);
    updateGrid();
}

void LogView::setSelStart(CharOffset Offset)
{
    selection_.moveCaret(std::clamp(Offset, CharOffset(0), textLength()), false);
    goalColumn_ = -1;
    caretAtRowEnd_ = false;
    changed();
}

void LogView::setSelLength(qint64 Length)
{
    const CharOffset start = selection_.start();
    selection_.select(start, std::clamp(start + Length, start, textLength()));
    caretAtRowEnd_ = false;
    changed();
}

void LogView::setSelection(CharOffset Anchor, CharOffset Caret)
{
    selection_.select(Anchor, Caret);
    selection_.clamp(textLength());
    goalColumn_ = -1;
    caretAtRowEnd_ = false;
    changed();
}

CharOffset LogView::textLength() const
{
    return store_.textLength();
}

LineIndex LogView::lineCount() const
{
    return store_.lineCount();
}

QString LogView::line(LineIndex Line) const
{
    return store_.line(Line);
}

void LogView::entriesAdded(bool FollowTail)
{
    // The caret is set as the user's setSelStart() sets it, with an empty selection; only the
    // refresh differs, which waits for the bounded rate.
    selection_.moveCaret(FollowTail ? textLength() : selection_.start(), false);
    goalColumn_ = -1;
    caretAtRowEnd_ = false;
    requestScroll(selection_.caret());
    scheduleRefresh();
}

void LogView::changed()
{
    refreshNow();
}

void LogView::refreshNow()
{
    settleScroll();
    refresh_.refreshed();
    updateScrollBars();
    viewport()->update();
    if (QAccessible::isActive()) {
        if (auto* accessible =
                dynamic_cast<LogViewAccessible*>(QAccessible::queryAccessibleInterface(this)))
            accessible->notifyChanges();
    }
}

void LogView::scheduleRefresh()
{
    refresh_.schedule();
}

void LogView::scrollCaret()
{
    requestScroll(selection_.caret());
    changed();
}

void LogView::requestScroll(CharOffset Target)
{
    if (scrollPending_ && (Target == scrollTarget_ || Target == textLength())) {
        scrollTarget_ = Target;
        return;
    }
    settleScroll();
    scrollPending_ = true;
    scrollTarget_ = Target;
}

void LogView::settleScroll()
{
    if (!scrollPending_)
        return;
    scrollPending_ = false;
    scrollTo(scrollTarget_);
}

void LogView::scrollTo(CharOffset offset)
{
    offset = std::clamp(offset, CharOffset(0), textLength());
    const bool atRowEnd = caretAtRowEnd_ && offset == selection_.caret();
    qint64 column = 0;
    qint64 row = 0;
    qint64 top = topRow_;
    // Under word wrap the entries above the target may still count with an estimate; laying out
    // the rows from the new top to the target can move the target, so the two are worked out
    // again until they agree, which takes a round or two.
    for (int round = 0; round < 4; ++round) {
        row = rows_.rowOf(store_, offset, &column, atRowEnd);
        top = topRow_;
        if (row < top)
            top = row;
        else if (row >= top + visibleRows())
            top = row - visibleRows() + 1;
        if (!wordWrap_)
            break;
        rows_.layOutRows(store_, top, row - top + 1);
        if (rows_.rowOf(store_, offset, nullptr, atRowEnd) == row)
            break;
    }
    qint64 left = leftColumn_;
    if (!wordWrap_) {
        if (column < left)
            left = column;
        else if (column >= left + visibleColumns())
            left = column - visibleColumns() + 1;
    }
    topRow_ = std::clamp<qint64>(top, 0, maxTopRow());
    leftColumn_ = std::clamp<qint64>(left, 0, maxLeftColumn());
}

void LogView::contentCleared()
{
    scrollPending_ = false;
    selection_.select(CharOffset(0), CharOffset(0));
    topRow_ = 0;
    leftColumn_ = 0;
    goalColumn_ = -1;
    caretAtRowEnd_ = false;
    changed();
}

void LogView::selectAll()
{
    selection_.select(CharOffset(0), textLength());
    caretAtRowEnd_ = false;
    changed();
}

QString LogView::selectedText() const
{
    return store_.text(selection_.start(), selection_.end());
}

void LogView::copySelection() const
{
    // Every copy, the key's included, goes through the bound and the memory check.
    CopyToClipboardOrExplain(store_, selection_.start(), selection_.end(), window());
}

void LogView::setWordWrap(bool Wrap)
{
    if (Wrap == wordWrap_)
        return;
    wordWrap_ = Wrap;
    setWrapColumns();
}

void LogView::setHighlightSource(LogPainter::HighlightSource Source)
{
    painter_.setHighlightSource(std::move(Source));
    viewport()->update();
}

qint64 LogView::rowCount() const
{
    return rows_.rowCount(store_);
}

int LogView::visibleRows() const
{
    return std::max(1, viewport()->height() / grid_.cellHeight);
}

int LogView::visibleColumns() const
{
    return std::max(1, int(viewport()->width() / grid_.cellWidth));
}

void LogView::scrollToRow(qint64 Row)
{
    setScroll(Row, leftColumn_);
}

qint64 LogView::rowOf(CharOffset Offset) const
{
    return rows_.rowOf(store_, Offset);
}

qint64 LogView::maxTopRow() const
{
    return std::max<qint64>(0, rowCount() - visibleRows());
}

qint64 LogView::maxLeftColumn() const
{
    if (wordWrap_)
        return 0;
    // One column more than the longest line, so that a caret after its last character fits.
    return std::max<qint64>(0, store_.maxLineLength() + 1 - visibleColumns());
}

void LogView::setScroll(qint64 top, qint64 left)
{
    settleScroll();
    topRow_ = std::clamp<qint64>(top, 0, maxTopRow());
    leftColumn_ = std::clamp<qint64>(left, 0, maxLeftColumn());
    changed();
}

void LogView::updateScrollBars()
{
    topRow_ = std::clamp<qint64>(topRow_, 0, maxTopRow());
    leftColumn_ = std::clamp<qint64>(leftColumn_, 0, maxLeftColumn());
    verticalBar_.set(topRow_, maxTopRow(), visibleRows());
    horizontalBar_.set(leftColumn_, maxLeftColumn(), visibleColumns());
}

void LogView::updateGrid()
{
    const QFontMetricsF metrics(font());
    grid_.cellWidth = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
    grid_.cellHeight = std::max(1, int(std::ceil(metrics.height())));
    grid_.ascent = int(std::round(metrics.ascent()));
    painter_.setFont(font());
    horizontalScrollBar()->setSingleStep(1);
    setWrapColumns();
    changed();
}

void LogView::setWrapColumns()
{
    const qint64 columns = wordWrap_ ? visibleColumns() : 0;
    if (columns == rows_.columns())
        return;
    settleScroll();
    // The first character of the top row stays at the top, so the reader keeps their place.
    const CharOffset topOffset = offsetInRow(topRow_, 0);
    rows_.setColumns(columns);
    topRow_ = rows_.rowOf(store_, topOffset);
    leftColumn_ = 0;
    changed();
}

CharOffset LogView::offsetInRow(qint64 row, qint64 column, bool* atRowEnd) const
{
    const RowRef ref = rows_.row(store_, std::clamp<qint64>(row, 0, rowCount() - 1));
    const CharOffset rowStart = store_.lineStart(ref.line) + ref.start.value;
    const bool continues =
        ref.line < store_.lineCount() && ref.start.value + ref.length < store_.lineLength(ref.line);
    if (atRowEnd)
        *atRowEnd = false;
    if (!continues || column < ref.length)
        return rowStart + std::clamp<qint64>(column, 0, ref.length);
    // A row whose blanks hang past the grid's edge keeps the caret at the edge.
    if (ref.length > rows_.columns())
        return rowStart + rows_.columns();
    if (atRowEnd)
        *atRowEnd = true;
    return rowStart + ref.length;
}

qint64 LogView::caretRow(qint64* column) const
{
    return rows_.rowOf(store_, selection_.caret(), column, caretAtRowEnd_);
}

bool LogView::inView(CharOffset Offset) const
{
    const qint64 top = topRow();
    const CharOffset first = offsetInRow(top, 0);
    const CharOffset last =
        top + visibleRows() < rowCount() ? offsetInRow(top + visibleRows(), 0) : textLength();
    return Offset >= first && Offset <= last;
}

QRect LogView::cellRect(CharOffset Offset) const
{
    // A position outside the view is not mapped to a row: that could lay out rows above the view
    // and move what it shows.
    if (!inView(Offset))
        return QRect();
    qint64 column = 0;
    const bool atRowEnd = caretAtRowEnd_ && Offset == selection_.caret();
    const qint64 row =
        rows_.rowOf(store_, std::clamp(Offset, CharOffset(0), textLength()), &column, atRowEnd) -
        topRow();
    const qint64 x = column - leftColumn();
    if (row < 0 || row > visibleRows() || x < 0 || x > visibleColumns())
        return QRect();
    return QRect(int(std::floor(qreal(x) * grid_.cellWidth)), int(row) * grid_.cellHeight,
                 int(std::ceil(grid_.cellWidth)), grid_.cellHeight);
}

CharOffset LogView::offsetAt(const QPoint& point, bool* atRowEnd) const
{
    const_cast<LogView*>(this)->settleScroll();
    const qint64 row = topRow_ + (point.y() < 0 ? -1 : point.y() / grid_.cellHeight);
    const int x = std::max(0, point.x());
    const qint64 column = leftColumn_ + qint64(x / grid_.cellWidth + 0.5);
    return offsetInRow(row, column, atRowEnd);
}

void LogView::moveCaretTo(CharOffset offset, bool extend, bool keepGoalColumn, bool atRowEnd)
{
    selection_.moveCaret(std::clamp(offset, CharOffset(0), textLength()), extend);
    caretAtRowEnd_ = atRowEnd;
    if (!keepGoalColumn)
        goalColumn_ = -1;
    scrollCaret();
    changed();
}

void LogView::moveByRows(qint64 rows, bool extend)
{
    settleScroll();
    qint64 column = 0;
    const qint64 row = caretRow(&column);
    if (goalColumn_ < 0)
        goalColumn_ = column;
    const qint64 target = std::clamp<qint64>(row + rows, 0, rowCount() - 1);
    // A page move takes the view along by the same distance, as text views do.
    if (std::abs(rows) > 1)
        setScroll(topRow_ + (target - row), leftColumn_);
    bool atRowEnd = false;
    const CharOffset offset = offsetInRow(target, goalColumn_, &atRowEnd);
    moveCaretTo(offset, extend, true, atRowEnd);
}

void LogView::paintEvent(QPaintEvent* event)
{
    settleScroll();
    // The rows in view are laid out before the painter maps the caret to its row.
    rows_.layOutRows(store_, topRow_, visibleRows() + 1);
    QPainter painter(viewport());
    painter.setFont(font());
    const QPalette& pal = palette();
    const LogPainter::Colors colors{pal.color(QPalette::Button), pal.color(QPalette::Highlight),
                                    pal.color(QPalette::HighlightedText),
                                    pal.color(QPalette::WindowText)};
    // A caret outside the view is not drawn, and not mapped to a row either: that could lay out
    // rows above the view and move what it shows.
    const bool showCaret = hasFocus() && inView(selection_.caret());
    painter_.paint(painter, event->rect(), topRow_, leftColumn_, grid_, colors, selection_.start(),
                   selection_.end(), selection_.caret(), showCaret, caretAtRowEnd_);
}

void LogView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    setWrapColumns();
    changed();
}

void LogView::scrollContentsBy(int, int)
{
    settleScroll();
    topRow_ = verticalBar_.value(maxTopRow());
    leftColumn_ = horizontalBar_.value(maxLeftColumn());
    viewport()->update();
}

void LogView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    const qint64 row = caretRow();
    bool atRowEnd = false;
    switch (event->key()) {
    case Qt::Key_Left:
        moveCaretTo(selection_.caret() - 1, extend);
        break;
    case Qt::Key_Right:
        moveCaretTo(selection_.caret() + 1, extend);
        break;
    case Qt::Key_Up:
        moveByRows(-1, extend);
        break;
    case Qt::Key_Down:
        moveByRows(1, extend);
        break;
    case Qt::Key_PageUp:
        moveByRows(-visibleRows(), extend);
        break;
    case Qt::Key_PageDown:
        moveByRows(visibleRows(), extend);
        break;
    case Qt::Key_Home:
        moveCaretTo(control ? CharOffset(0) : offsetInRow(row, 0), extend);
        break;
    case Qt::Key_End:
        if (control) {
            moveCaretTo(textLength(), extend);
        } else {
            const CharOffset end = offsetInRow(row, rows_.row(store_, row).length, &atRowEnd);
            moveCaretTo(end, extend, false, atRowEnd);
        }
        break;
    default:
        event->ignore();
        return;
    }
    event->accept();
}

void LogView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    bool atRowEnd = false;
    const CharOffset offset = offsetAt(event->position().toPoint(), &atRowEnd);
    moveCaretTo(offset, event->modifiers() & Qt::ShiftModifier, false, atRowEnd);
}

void LogView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // moveCaretTo scrolls the caret into view, so dragging past an edge scrolls by a row or
    // column per move.
    bool atRowEnd = false;
    const CharOffset offset = offsetAt(event->position().toPoint(), &atRowEnd);
    moveCaretTo(offset, true, false, atRowEnd);
}

void LogView::contextMenuEvent(QContextMenuEvent* event)
{
    if (popupMenu_)
        popupMenu_->popup(event->globalPos());
}

void LogView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGrid();
}
