#pragma once

#include "CaretMoves.h"
#include "RefreshThrottle.h"
#include "ScaledScrollBar.h"
#include "TextModel.h"
#include "TextSelection.h"

#include <QAbstractScrollArea>

#include <memory>

class QMenu;

// A fixed-pitch, row-virtual text view over a TextModel, shared by both programs: the caret and
// the selection with the mouse and the keyboard (word moves with Ctrl+Left and Ctrl+Right, Shift
// to extend, double-click to select a word), Copy, scrolling in rows and columns with bars scaled
// past what an int counts, and a screen-reader interface (TextViewAccessible). It asks its model
// for the rows in view and never owns or expands the data. The log view and the transcript are
// subclasses that bring their model, their keys and their menus.
//
// Positions are 64-bit CharOffsets over the whole text; every line is followed by one line break.
// Changes that arrive in a stream (scheduleRefresh) refresh the view at a bounded rate
// (RefreshThrottle); the state that readers see (selection, caret, scroll position, text) is
// always exact at once, and only the painting and the scroll bars follow. Every change that comes
// from the user refreshes at once.
//
// Under lazy word wrap the rows above a position may still count with an estimate, and laying
// them out moves what lies below them. So the view lays out its rows from the top down before it
// paints, a scroll to the caret lays out the rows from the new top to the caret and repeats until
// the two agree, and a caret or a character outside the view is never mapped to a row, for
// painting or for a screen reader. Where a wrapped line goes on, one position is both the end of a
// row and the start of the next; the view keeps which of the two the caret shows (End, a click
// past a row's end, and Up or Down onto a shorter row leave it at the row's end), so that Home and
// End stay on the row the caret is shown on.
class TextView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr int kRefreshIntervalMs = RefreshThrottle::kIntervalMs;
    // How far a word move or a double-click looks for the word's edge.
    static constexpr qint64 kWordReach = CaretMoves::kWordReach;

    TextView(std::unique_ptr<TextModel> Model, QWidget* Parent = nullptr);
    ~TextView() override;

    // The caret position; writing it leaves an empty selection there.
    CharOffset selStart() const { return selection_.start(); }
    void setSelStart(CharOffset Offset);
    // The length of the selection; writing it keeps the start and moves the end.
    qint64 selLength() const { return selection_.length(); }
    void setSelLength(qint64 Length);
    // Selects from Anchor to Caret, as a mouse drag from Anchor to Caret would.
    void setSelection(CharOffset Anchor, CharOffset Caret);
    CharOffset caret() const { return selection_.caret(); }
    CharOffset textLength() const { return model_->textLength(); }

    // Scrolls the least distance that brings the caret into view. The scroll itself is worked out
    // when the view is next read or refreshed; a run of scrolls to one position, or to the end of
    // a growing text, costs nothing per change.
    void scrollCaret();
    void selectAll();
    QString selectedText() const;
    // Puts the selected text on the clipboard as Unicode.
    virtual void copySelection() const;
    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool Wrap);
    void setPopupMenu(QMenu* Menu) { popupMenu_ = Menu; }

    // The scroll position and the grid, for tests and for readers that map rows to pixels.
    qint64 topRow() const;
    qint64 leftColumn() const;
    qint64 rowCount() const { return model_->rowCount(); }
    // Rows that fit entirely into the viewport, at least 1.
    int visibleRows() const;
    // Columns that fit entirely into the viewport, at least 1.
    int visibleColumns() const;
    void scrollToRow(qint64 Row);
    // The row that shows Offset.
    qint64 rowOf(CharOffset Offset) const { return model_->rowOf(Offset); }
    const TextGrid& grid() const { return grid_; }

    // For readers that present the view otherwise (assistive technology): the model, the
    // position at a column of a row, the position under a point of the viewport, the viewport
    // cell of a position (null when it is not in view), and whether a position is in view.
    const TextModel& model() const { return *model_; }
    CharOffset offsetAtRow(qint64 Row, qint64 Column) const { return offsetInRow(Row, Column); }
    CharOffset positionAt(const QPoint& ViewportPoint) const { return offsetAt(ViewportPoint); }
    QRect cellRect(CharOffset Offset) const;
    bool inView(CharOffset Offset) const;
    // Whether the caret shows at the end of a wrapped row rather than at the start of the next.
    bool caretAtRowEnd() const { return caretAtRowEnd_; }
    // Whether the user may change the text (a screen reader is told so).
    virtual bool isReadOnly() const { return true; }

protected:
    TextModel& mutableModel() { return *model_; }
    // The text changed in a way the user did not ask for: a stream of additions refreshes at the
    // bounded rate, anything else at once.
    void scheduleRefresh();
    void changed();
    // The text was replaced or emptied: the selection is kept inside it and the view refreshes.
    void contentReset(bool ToStart);
    // Asks for a scroll that brings Target into view, worked out by settleScroll().
    void requestScroll(CharOffset Target);
    void settleScroll();
    void moveCaretTo(CharOffset offset, bool extend, bool keepGoalColumn = false,
                     bool atRowEnd = false);
    // Leaves an empty selection at Offset without scrolling or refreshing.
    void moveCaretQuietly(CharOffset Offset);
    qint64 maxTopRow() const;
    // Called after the user or the program scrolled, with the new top row.
    virtual void scrolled() {}

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshNow();
    void scrollTo(CharOffset offset);
    void updateGrid();
    void updateScrollBars();
    void setWrapColumns();
    qint64 maxLeftColumn() const;
    void setScroll(qint64 top, qint64 left);
    CharOffset offsetAt(const QPoint& point, bool* atRowEnd = nullptr) const;
    // The position at Column of Row; past the row's end, its end. AtRowEnd tells whether that end
    // is where the line goes on in the next row, so that the caret stays on this row.
    CharOffset offsetInRow(qint64 row, qint64 column, bool* atRowEnd = nullptr) const;
    // Where the caret keys go, over the model and the rows in view.
    CaretMoves moves() const;
    void notifyAccessibility();

    std::unique_ptr<TextModel> model_;
    TextGrid grid_;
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
