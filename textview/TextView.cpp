#include "TextView.h"

#include "TextViewAccessible.h"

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

TextView::TextView(std::unique_ptr<TextModel> Model, QWidget* Parent)
    : QAbstractScrollArea(Parent), model_(std::move(Model)), verticalBar_(verticalScrollBar()),
      horizontalBar_(horizontalScrollBar()), refresh_([this] { refreshNow(); })
{
    // Both bars stay, as in a text control with both scroll bars: a bar that appears and goes
    // would change the width of the grid, and with it the wrap columns, as the content changes.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    // The model's painter fills every pixel it is asked for, so the widgets below need not paint
    // the same area first.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    static const bool accessibleFactory = [] {
        QAccessible::installFactory(&TextViewAccessible::factory);
        return true;
    }();
    Q_UNUSED(accessibleFactory);
    viewport()->setCursor(Qt::IBeamCursor);
    updateGrid();
}

TextView::~TextView() = default;

void TextView::setSelStart(CharOffset Offset)
{
    selection_.moveCaret(std::clamp(Offset, CharOffset(0), textLength()), false);
    goalColumn_ = -1;
    caretAtRowEnd_ = false;
    changed();
}

void TextView::setSelLength(qint64 Length)
{
    const CharOffset start = selection_.start();
    selection_.select(start, std::clamp(start + Length, start, textLength()));
    caretAtRowEnd_ = false;
    changed();
}

void TextView::setSelection(CharOffset Anchor, CharOffset Caret)
{
    selection_.select(Anchor, Caret);
    selection_.clamp(textLength());
    goalColumn_ = -1;
    caretAtRowEnd_ = false;
    changed();
}

void TextView::changed()
{
    refreshNow();
}

void TextView::contentReset(bool ToStart)
{
    if (ToStart) {
        scrollPending_ = false;
        selection_.select(CharOffset(0), CharOffset(0));
        topRow_ = 0;
        leftColumn_ = 0;
    } else {
        selection_.clamp(textLength());
    }
    goalColumn_ = -1;
    caretAtRowEnd_ = false;
    changed();
}

void TextView::refreshNow()
{
    settleScroll();
    refresh_.refreshed();
    updateScrollBars();
    viewport()->update();
    notifyAccessibility();
}

void TextView::notifyAccessibility()
{
    if (!QAccessible::isActive())
        return;
    if (auto* accessible =
            dynamic_cast<TextViewAccessible*>(QAccessible::queryAccessibleInterface(this)))
        accessible->notifyChanges();
}

void TextView::scheduleRefresh()
{
    refresh_.schedule();
}

void TextView::scrollCaret()
{
    requestScroll(selection_.caret());
    changed();
}

void TextView::requestScroll(CharOffset Target)
{
    if (scrollPending_ && (Target == scrollTarget_ || Target == textLength())) {
        scrollTarget_ = Target;
        return;
    }
    settleScroll();
    scrollPending_ = true;
    scrollTarget_ = Target;
}

void TextView::settleScroll()
{
    if (!scrollPending_)
        return;
    scrollPending_ = false;
    scrollTo(scrollTarget_);
}

void TextView::scrollTo(CharOffset offset)
{
    offset = std::clamp(offset, CharOffset(0), textLength());
    const bool atRowEnd = caretAtRowEnd_ && offset == selection_.caret();
    qint64 column = 0;
    qint64 row = 0;
    qint64 top = topRow_;
    // Under lazy word wrap the text above the target may still count with an estimate; laying
    // out the rows from the new top to the target can move the target, so the two are worked out
    // again until they agree, which takes a round or two.
    for (int round = 0; round < 4; ++round) {
        row = model_->rowOf(offset, &column, atRowEnd);
        top = topRow_;
        if (row < top)
            top = row;
        else if (row >= top + visibleRows())
            top = row - visibleRows() + 1;
        if (!model_->rowsMoveWhenLaidOut())
            break;
        model_->layOutRows(top, row - top + 1);
        if (model_->rowOf(offset, nullptr, atRowEnd) == row)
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
    scrolled();
}

qint64 TextView::topRow() const
{
    const_cast<TextView*>(this)->settleScroll();
    return topRow_;
}

qint64 TextView::leftColumn() const
{
    const_cast<TextView*>(this)->settleScroll();
    return leftColumn_;
}

void TextView::selectAll()
{
    selection_.select(CharOffset(0), textLength());
    caretAtRowEnd_ = false;
    changed();
}

QString TextView::selectedText() const
{
    return model_->text(selection_.start(), selection_.end());
}

void TextView::copySelection() const
{
    if (!selection_.isEmpty())
        QGuiApplication::clipboard()->setText(selectedText());
}

void TextView::setWordWrap(bool Wrap)
{
    if (Wrap == wordWrap_)
        return;
    wordWrap_ = Wrap;
    setWrapColumns();
}

int TextView::visibleRows() const
{
    return std::max(1, viewport()->height() / grid_.cellHeight);
}

int TextView::visibleColumns() const
{
    return std::max(1, int(viewport()->width() / grid_.cellWidth));
}

void TextView::scrollToRow(qint64 Row)
{
    setScroll(Row, leftColumn_);
}

qint64 TextView::maxTopRow() const
{
    return std::max<qint64>(0, rowCount() - visibleRows());
}

qint64 TextView::maxLeftColumn() const
{
    if (wordWrap_)
        return 0;
    // One column more than the longest line, so that a caret after its last character fits.
    return std::max<qint64>(0, model_->maxLineLength() + 1 - visibleColumns());
}

void TextView::setScroll(qint64 top, qint64 left)
{
    settleScroll();
    topRow_ = std::clamp<qint64>(top, 0, maxTopRow());
    leftColumn_ = std::clamp<qint64>(left, 0, maxLeftColumn());
    scrolled();
    changed();
}

void TextView::updateScrollBars()
{
    topRow_ = std::clamp<qint64>(topRow_, 0, maxTopRow());
    leftColumn_ = std::clamp<qint64>(leftColumn_, 0, maxLeftColumn());
    verticalBar_.set(topRow_, maxTopRow(), visibleRows());
    horizontalBar_.set(leftColumn_, maxLeftColumn(), visibleColumns());
}

void TextView::updateGrid()
{
    const QFontMetricsF metrics(font());
    grid_.cellWidth = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
    grid_.cellHeight = std::max(1, int(std::ceil(metrics.height())));
    grid_.ascent = int(std::round(metrics.ascent()));
    model_->setFont(font());
    horizontalScrollBar()->setSingleStep(1);
    setWrapColumns();
    changed();
}

void TextView::setWrapColumns()
{
    const qint64 columns = wordWrap_ ? visibleColumns() : 0;
    if (columns == model_->wrapColumns())
        return;
    settleScroll();
    // The first character of the top row stays at the top, so the reader keeps their place.
    const CharOffset topOffset = offsetInRow(topRow_, 0);
    model_->setWrapColumns(columns);
    topRow_ = model_->rowOf(topOffset);
    leftColumn_ = 0;
    changed();
}

CaretMoves TextView::moves() const
{
    return CaretMoves(*model_, visibleRows());
}

CharOffset TextView::offsetInRow(qint64 row, qint64 column, bool* atRowEnd) const
{
    return moves().inRow(row, column, atRowEnd);
}

bool TextView::inView(CharOffset Offset) const
{
    const qint64 top = topRow();
    const CharOffset first = offsetInRow(top, 0);
    const CharOffset last =
        top + visibleRows() < rowCount() ? offsetInRow(top + visibleRows(), 0) : textLength();
    return Offset >= first && Offset <= last;
}

QRect TextView::cellRect(CharOffset Offset) const
{
    // A position outside the view is not mapped to a row: that could lay out rows above the view
    // and move what it shows.
    if (!inView(Offset))
        return QRect();
    qint64 column = 0;
    const bool atRowEnd = caretAtRowEnd_ && Offset == selection_.caret();
    const qint64 row =
        model_->rowOf(std::clamp(Offset, CharOffset(0), textLength()), &column, atRowEnd) -
        topRow();
    const qint64 x = column - leftColumn();
    if (row < 0 || row > visibleRows() || x < 0 || x > visibleColumns())
        return QRect();
    return QRect(int(std::floor(qreal(x) * grid_.cellWidth)), int(row) * grid_.cellHeight,
                 int(std::ceil(grid_.cellWidth)), grid_.cellHeight);
}

CharOffset TextView::offsetAt(const QPoint& point, bool* atRowEnd) const
{
    const qint64 row = topRow() + (point.y() < 0 ? -1 : point.y() / grid_.cellHeight);
    const int x = std::max(0, point.x());
    const qint64 column = leftColumn_ + qint64(x / grid_.cellWidth + 0.5);
    return offsetInRow(row, column, atRowEnd);
}

void TextView::moveCaretTo(CharOffset offset, bool extend, bool keepGoalColumn, bool atRowEnd)
{
    selection_.moveCaret(std::clamp(offset, CharOffset(0), textLength()), extend);
    caretAtRowEnd_ = atRowEnd;
    if (!keepGoalColumn)
        goalColumn_ = -1;
    scrollCaret();
}

void TextView::moveCaretQuietly(CharOffset Offset)
{
    selection_.moveCaret(std::clamp(Offset, CharOffset(0), textLength()), false);
    goalColumn_ = -1;
    caretAtRowEnd_ = false;
}

void TextView::paintEvent(QPaintEvent* event)
{
    settleScroll();
    // The rows in view are laid out before the caret is mapped to its row.
    model_->layOutRows(topRow_, visibleRows() + 1);
    QPainter painter(viewport());
    painter.setFont(font());
    model_->paint(
        painter, event->rect(), palette(),
        TextPaintRequest{topRow_, leftColumn_, grid_, selection_.start(), selection_.end()});
    // A caret outside the view is not drawn, and not mapped to a row either: that could lay out
    // rows above the view and move what it shows.
    if (hasFocus()) {
        const QRect cell = cellRect(selection_.caret());
        if (!cell.isNull())
            painter.fillRect(QRect(cell.topLeft(), QSize(1, cell.height())),
                             palette().color(QPalette::WindowText));
    }
}

void TextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    setWrapColumns();
    changed();
}

void TextView::scrollContentsBy(int, int)
{
    settleScroll();
    topRow_ = verticalBar_.value(maxTopRow());
    leftColumn_ = horizontalBar_.value(maxLeftColumn());
    scrolled();
    viewport()->update();
}

void TextView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    // Moves over rows work from the scroll position the view shows.
    settleScroll();
    const std::optional<CaretMoves::Move> move =
        moves().forKey(event->key(), event->modifiers(),
                       CaretMoves::Caret{selection_.caret(), caretAtRowEnd_, goalColumn_});
    if (!move) {
        event->ignore();
        return;
    }
    if (move->scrollRows != 0)
        setScroll(topRow_ + move->scrollRows, leftColumn_);
    moveCaretTo(move->to.offset, move->extend, true, move->to.atRowEnd);
    goalColumn_ = move->to.goalColumn;
    event->accept();
}

void TextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    bool atRowEnd = false;
    const CharOffset offset = offsetAt(event->position().toPoint(), &atRowEnd);
    moveCaretTo(offset, event->modifiers() & Qt::ShiftModifier, false, atRowEnd);
}

void TextView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // moveCaretTo scrolls the caret into view, so dragging past an edge scrolls by a row or
    // column per move.
    bool atRowEnd = false;
    const CharOffset offset = offsetAt(event->position().toPoint(), &atRowEnd);
    moveCaretTo(offset, true, false, atRowEnd);
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    CharOffset start;
    CharOffset end;
    moves().wordAt(offsetAt(event->position().toPoint()), &start, &end);
    setSelection(start, end);
}

void TextView::contextMenuEvent(QContextMenuEvent* event)
{
    if (popupMenu_)
        popupMenu_->popup(event->globalPos());
}

void TextView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGrid();
}
