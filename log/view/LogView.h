#pragma once

#include "LogPainter.h"
#include "RefreshThrottle.h"
#include "RowIndex.h"
#include "ScaledScrollBar.h"
#include "TColor.h"
#include "TextPosition.h"
#include "TextSelection.h"

#include <QAbstractScrollArea>

class LogStore;
class QMenu;

// The log view: a read-only, fixed-pitch text view over a LogStore, which it reads and never
// copies, expands or changes. It offers the operations of a text control that the log window
// relies on: selection start (read and write), selection length, text length, line count and line
// by index, scroll the caret into view, select all, copy, and word wrap. The store's owner writes
// the entries and tells the view (entriesAdded, contentAdded, contentCleared).
//
// Positions are 64-bit CharOffsets over the whole text; every line is followed by one line break.
// Scrolling works in rows and columns, and the scroll bars are scaled when there are more rows or
// columns than an int can count.
//
// Entries reported by entriesAdded() refresh the view (scroll bars and a repaint) at a bounded
// rate: the first after a quiet spell comes on the next turn of the event loop, later ones are
// coalesced so that the view refreshes at most once every kRefreshIntervalMs. A relay logs every
// chunk it forwards, and a repaint costs several times as much as storing a large chunk, so
// refreshing per entry would make the log window the limit of the relay's throughput; at this rate
// the user still sees every entry appear at once. The state that readers see (selection, caret,
// scroll position, text) is always exact at once; only the painting and the scroll bars follow.
// Every other change, which comes from the user, refreshes at once.
//
// Under word wrap the rows above a position may still count with an estimate (RowIndex), and
// laying them out moves what lies below them. So the view lays out its rows from the top down
// before it paints, a scroll to the caret lays out the rows from the new top to the caret and
// repeats until the two agree, and a caret or a character outside the view is never mapped to a
// row, for painting or for a screen reader, since that could lay out rows above the view and move
// what it shows. Where a wrapped line goes on, one position is both the end of a row and the start
// of the next; the view keeps which of the two the caret shows (End, a click past a row's end, and
// Up or Down onto a shorter row leave it at the row's end), so that Home and End stay on the row
// the caret is shown on.
class LogView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr int kRefreshIntervalMs = RefreshThrottle::kIntervalMs;

    explicit LogView(const LogStore& Store, QWidget* Parent = nullptr);

    // The caret position; writing it leaves an empty selection there.
    CharOffset selStart() const { return selection_.start(); }
    void setSelStart(CharOffset Offset);
    // The length of the selection; writing it keeps the start and moves the end.
    qint64 selLength() const { return selection_.length(); }
    void setSelLength(qint64 Length);
    // Selects from Anchor to Caret, as a mouse drag from Anchor to Caret would.
    void setSelection(CharOffset Anchor, CharOffset Caret);
    CharOffset caret() const { return selection_.caret(); }

    CharOffset textLength() const;
    LineIndex lineCount() const;
    QString line(LineIndex Line) const;

    // Scrolls the least distance that brings the caret into view. The scroll itself is worked out
    // when the view is next read or refreshed; a run of scrolls to one position, or to the end of
    // a growing text, as a stream of entries makes, costs nothing per entry.
    void scrollCaret();
    // Entries were added to the store. With FollowTail the caret goes to the end of the text and
    // the view scrolls there, so that the newest entry shows; without, the selection collapses to
    // its start, the caret stands there and is scrolled into view, so that the reader keeps their
    // place. Either way the selection ends empty. The refresh comes at the bounded rate.
    void entriesAdded(bool FollowTail);
    // The store has added entries of its own (a notice that the log stopped or resumed): the view
    // refreshes at once, and the caret and the scroll position stay.
    void contentAdded() { changed(); }
    // The store has been emptied: the caret and the view go back to the start.
    void contentCleared();
    void selectAll();
    QString selectedText() const;
    // Puts the selected text on the clipboard as Unicode.
    void copySelection() const;
    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool Wrap);

    void setPopupMenu(QMenu* Menu) { popupMenu_ = Menu; }
    // Marks the ranges that Source gives for each visible piece of a row, as a find bar marks its
    // matches; null for none.
    void setHighlightSource(LogPainter::HighlightSource Source);

    // The scroll position and the grid, for tests and for readers that map rows to pixels.
    qint64 topRow() const
    {
        const_cast<LogView*>(this)->settleScroll();
        return topRow_;
    }
    qint64 leftColumn() const
    {
        const_cast<LogView*>(this)->settleScroll();
        return leftColumn_;
    }
    qint64 rowCount() const;
    // Rows that fit entirely into the viewport, at least 1.
    int visibleRows() const;
    // Columns that fit entirely into the viewport, at least 1.
    int visibleColumns() const;
    void scrollToRow(qint64 Row);
    // The row that shows Offset.
    qint64 rowOf(CharOffset Offset) const;
    const LogPainter::Grid& grid() const { return grid_; }

    // For readers that present the view otherwise (assistive technology): the store it shows,
    // the position at a column of a row, the position under a point of the viewport, and the
    // viewport cell of a position (null when it is not in view).
    const LogStore& store() const { return store_; }
    CharOffset offsetAtRow(qint64 Row, qint64 Column) const { return offsetInRow(Row, Column); }
    CharOffset positionAt(const QPoint& ViewportPoint) const { return offsetAt(ViewportPoint); }
    QRect cellRect(CharOffset Offset) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void changed();
    // Asks for a scroll that brings Target into view, worked out by settleScroll().
    void requestScroll(CharOffset Target);
    void settleScroll();
    void scrollTo(CharOffset offset);
    void refreshNow();
    void scheduleRefresh();
    void updateGrid();
    void updateScrollBars();
    void setWrapColumns();
    qint64 maxTopRow() const;
    qint64 maxLeftColumn() const;
    void setScroll(qint64 top, qint64 left);
    CharOffset offsetAt(const QPoint& point, bool* atRowEnd = nullptr) const;
    // The position at Column of Row; past the row's end, its end. AtRowEnd tells whether that end
    // is where the line goes on in the next row, so that the caret stays on this row.
    CharOffset offsetInRow(qint64 row, qint64 column, bool* atRowEnd = nullptr) const;
    qint64 caretRow(qint64* column = nullptr) const;
    // Whether Offset lies on one of the rows in view (or the row just below).
    bool inView(CharOffset Offset) const;
    void moveCaretTo(CharOffset offset, bool extend, bool keepGoalColumn = false,
                     bool atRowEnd = false);
    void moveByRows(qint64 rows, bool extend);

    const LogStore& store_;
    RowIndex rows_;
    LogPainter painter_;
    LogPainter::Grid grid_;
    TextSelection selection_;
    QMenu* popupMenu_ = nullptr;
    qint64 topRow_ = 0;
    qint64 leftColumn_ = 0;
    ScaledScrollBar verticalBar_;
    ScaledScrollBar horizontalBar_;
    qint64 goalColumn_ = -1; // the column that Up and Down keep, -1 for the caret's own
    // The caret stands where a wrapped line goes on in the next row, and is shown at the end of
    // the row before, where End or a click past that row's end put it.
    bool caretAtRowEnd_ = false;
    RefreshThrottle refresh_;
    // A scroll to Target not yet worked out. A later scroll to the same position, or to the end
    // of the text, replaces it: a scroll to the end of the text ends on the last page at the left
    // edge wherever the view stood, so the scroll before it changes nothing.
    bool scrollPending_ = false;
    CharOffset scrollTarget_;
    bool wordWrap_ = false;
};
