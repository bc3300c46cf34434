#include "TranscriptView.h"

#include "RefreshThrottle.h"
#include "ScaledScrollBar.h"
#include "TranscriptPainter.h"
#include "TranscriptStore.h"
#include "ViewFont.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// Marks (invalid bytes, controls, invisible characters) in a colour of their own, so that they
// stand apart from text that happens to read the same.
const QColor kMarkColor(0xA0, 0x00, 0x78);

} // namespace

struct TranscriptView::Private
{
    Private(QScrollBar* bar, std::function<void()> refresh) : bar(bar), refresh(std::move(refresh))
    {
    }

    TranscriptStore store;
    TranscriptPainter painter;
    TranscriptPainter::Grid grid;
    CellOffset anchor;
    CellOffset caret;
    qint64 top = 0;
    bool follow = true;
    ScaledScrollBar bar;
    RefreshThrottle refresh;
    QMenu* menu = nullptr;
    QActionGroup* charsetGroup = nullptr;
    std::function<QString()> chooser;

    CellOffset selectionStart() const { return std::min(anchor, caret); }
    CellOffset selectionEnd() const { return std::max(anchor, caret); }
};

TranscriptView::TranscriptView(QWidget* parent)
    : QAbstractScrollArea(parent), d(new Private(verticalScrollBar(), [this] {
          d->refresh.refreshed();
          updateScrollBar();
          viewport()->update();
      }))
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::IBeamCursor);
    // The system's fixed font: the transcript is read at length, and that is the font the user
    // chose for such text.
    setFont(ViewFont(QString(), 13));

    d->menu = new QMenu(this);
    QAction* copy = d->menu->addAction(tr("Copy"), this, &TranscriptView::copySelection);
    copy->setShortcut(QKeySequence::Copy);
    d->menu->addSeparator();
    d->charsetGroup = new QActionGroup(this);
    for (const TextCharset charset : allTextCharsets()) {
        QAction* action = d->menu->addAction(textCharsetName(charset));
        action->setCheckable(true);
        action->setChecked(charset == d->store.charset());
        action->setData(int(charset));
        d->charsetGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, charset] { setCharset(charset); });
    }
    d->menu->addSeparator();
    d->menu->addAction(tr("Save transcript…"), this, &TranscriptView::saveWithDialogue);
    d->menu->addAction(tr("Clear"), this, &TranscriptView::clear);

    updateGrid();
}

TranscriptView::~TranscriptView() = default;

void TranscriptView::appendServerBytes(QByteArrayView bytes)
{
    d->store.appendServerBytes(bytes);
    textAdded();
}

void TranscriptView::appendLine(const QString& line)
{
    d->store.appendOwnLine(line);
    textAdded();
}

void TranscriptView::textAdded()
{
    d->refresh.schedule();
}

void TranscriptView::clear()
{
    d->store.clear();
    d->anchor = d->caret = CellOffset(0);
    d->top = 0;
    d->follow = true;
    updateScrollBar();
    viewport()->update();
}

TextCharset TranscriptView::charset() const
{
    return d->store.charset();
}

void TranscriptView::setCharset(TextCharset charset)
{
    if (charset == d->store.charset())
        return;
    // The row at the top stays at the top, so the reader keeps their place; the selection's
    // cells would now stand for other text, so it is dropped.
    const TranscriptStore::RowPlace place = d->store.placeOf(RowNumber(topRow()));
    d->store.setCharset(charset);
    if (!d->follow)
        d->top = d->store.rowAt(place).value;
    d->anchor = d->caret = CellOffset(0);
    for (QAction* action : d->charsetGroup->actions())
        action->setChecked(action->data().toInt() == int(charset));
    updateScrollBar();
    viewport()->update();
    emit charsetChanged(charset);
}

QString TranscriptView::plainText() const
{
    return d->store.text(CellOffset(0), d->store.endCell());
}

bool TranscriptView::saveTo(const QString& path, QString* error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!d->store.writeUtf8(file)) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void TranscriptView::saveWithDialogue()
{
    const QString path = d->chooser ? d->chooser()
                                    : QFileDialog::getSaveFileName(this, tr("Save transcript"),
                                                                   QStringLiteral("transcript.txt"),
                                                                   tr("Text files (*.txt)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!saveTo(path, &error)) {
        QMessageBox::warning(this, QGuiApplication::applicationDisplayName(),
                             tr("The transcript could not be saved to %1: %2.").arg(path, error));
    }
}

QString TranscriptView::rowsText(qint64 first, qint64 count) const
{
    QString text;
    const qint64 end = std::min(rowCount(), first + count);
    for (qint64 row = std::max<qint64>(0, first); row < end; ++row) {
        const TranscriptStore::Row ref = d->store.row(RowNumber(row));
        text += d->store.text(ref.firstCell, ref.firstCell + ref.cells);
        text += u'\n';
    }
    return text;
}

qint64 TranscriptView::byteCount() const
{
    return d->store.byteCount().value;
}

QString TranscriptView::selectedText() const
{
    return d->store.text(d->selectionStart(), d->selectionEnd());
}

void TranscriptView::selectAll()
{
    setSelection(CellOffset(0), d->store.endCell());
}

void TranscriptView::copySelection() const
{
    if (d->anchor != d->caret)
        QGuiApplication::clipboard()->setText(selectedText());
}

void TranscriptView::setSelection(CellOffset anchor, CellOffset caret)
{
    const CellOffset end = d->store.endCell();
    d->anchor = std::clamp(anchor, CellOffset(0), end);
    d->caret = std::clamp(caret, CellOffset(0), end);
    viewport()->update();
}

CellOffset TranscriptView::endCell() const
{
    return d->store.endCell();
}

qint64 TranscriptView::rowCount() const
{
    return d->store.rowCount().value;
}

qint64 TranscriptView::maxTop() const
{
    return std::max<qint64>(0, rowCount() - visibleRows());
}

qint64 TranscriptView::topRow() const
{
    return d->follow ? maxTop() : std::min(d->top, maxTop());
}

int TranscriptView::visibleRows() const
{
    return std::max(1, viewport()->height() / d->grid.cellHeight);
}

qint64 TranscriptView::columns() const
{
    return d->store.columns();
}

bool TranscriptView::followsNewest() const
{
    return d->follow;
}

void TranscriptView::scrollToRow(qint64 row)
{
    d->top = std::clamp<qint64>(row, 0, maxTop());
    // Scrolling to the end takes up following again, as in a terminal.
    d->follow = d->top >= maxTop();
    updateScrollBar();
    viewport()->update();
}

QMenu* TranscriptView::contextMenu() const
{
    return d->menu;
}

void TranscriptView::setSavePathChooser(std::function<QString()> chooser)
{
    d->chooser = std::move(chooser);
}

void TranscriptView::updateScrollBar()
{
    d->bar.set(topRow(), maxTop(), visibleRows());
}

void TranscriptView::updateGrid()
{
    const QFontMetricsF metrics(font());
    d->grid.cellWidth = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
    d->grid.cellHeight = std::max(1, int(std::ceil(metrics.height())));
    d->grid.ascent = int(std::round(metrics.ascent()));
    d->painter.setFont(font());
    updateColumns();
}

void TranscriptView::updateColumns()
{
    const qint64 columns = std::max<qint64>(1, qint64(viewport()->width() / d->grid.cellWidth));
    if (columns != d->store.columns()) {
        // The first cell of the top row stays at the top, so the reader keeps their place.
        const CellOffset topCell = d->store.row(RowNumber(topRow())).firstCell;
        d->store.setColumns(columns);
        d->top = d->store.rowOf(topCell).value;
    }
    updateScrollBar();
    viewport()->update();
}

CellOffset TranscriptView::cellAt(const QPoint& point) const
{
    const qint64 row = std::clamp<qint64>(
        topRow() + (point.y() < 0 ? -1 : point.y() / d->grid.cellHeight), 0, rowCount() - 1);
    const TranscriptStore::Row ref = d->store.row(RowNumber(row));
    const qint64 column = qint64(std::max(0, point.x()) / d->grid.cellWidth + 0.5);
    return ref.firstCell + std::clamp<qint64>(column, 0, ref.cells);
}

void TranscriptView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QPalette& pal = palette();
    const TranscriptPainter::Colors colors{pal.color(QPalette::Base), pal.color(QPalette::Text),
                                           kMarkColor, pal.color(QPalette::Highlight),
                                           pal.color(QPalette::HighlightedText)};
    d->painter.paint(painter, event->rect(), d->store, RowNumber(topRow()), d->grid, colors,
                     d->selectionStart(), d->selectionEnd());
}

void TranscriptView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateColumns();
}

void TranscriptView::scrollContentsBy(int, int)
{
    const qint64 maximum = maxTop();
    d->top = d->bar.value(maximum);
    d->follow = d->top >= maximum;
    viewport()->update();
}

void TranscriptView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const bool control = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The transcript is read-only; Enter here must not reach a button that sends a command.
        break;
    case Qt::Key_Up:
        scrollToRow(topRow() - 1);
        break;
    case Qt::Key_Down:
        scrollToRow(topRow() + 1);
        break;
    case Qt::Key_PageUp:
        scrollToRow(topRow() - visibleRows());
        break;
    case Qt::Key_PageDown:
        scrollToRow(topRow() + visibleRows());
        break;
    case Qt::Key_Home:
        if (!control) {
            event->ignore();
            return;
        }
        scrollToRow(0);
        break;
    case Qt::Key_End:
        if (!control) {
            event->ignore();
            return;
        }
        scrollToRow(maxTop());
        break;
    default:
        event->ignore();
        return;
    }
    event->accept();
}

void TranscriptView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    const CellOffset cell = cellAt(event->position().toPoint());
    d->caret = cell;
    if (!(event->modifiers() & Qt::ShiftModifier))
        d->anchor = cell;
    viewport()->update();
}

void TranscriptView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    // Dragging past the top or bottom edge scrolls a row per move, so a selection can grow
    // beyond the rows in view.
    if (point.y() < 0)
        scrollToRow(topRow() - 1);
    else if (point.y() >= viewport()->height())
        scrollToRow(topRow() + 1);
    d->caret = cellAt(point);
    viewport()->update();
}

void TranscriptView::contextMenuEvent(QContextMenuEvent* event)
{
    d->menu->popup(event->globalPos());
}

void TranscriptView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGrid();
}
