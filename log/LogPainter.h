#pragma once

#include "TextPosition.h"

#include <QColor>
#include <QRect>
#include <QString>

class LogStore;
class QPainter;
class RowIndex;

// Paints the visible part of the log on the fixed-pitch grid: only the rows that intersect the
// area, and of each row only the columns in view, so the cost of a screen does not depend on the
// size of the log or of a line. Each line takes its entry's colour; the selection is drawn in the
// palette's highlight colours.
class LogPainter
{
public:
    struct Grid
    {
        // Fractional, because the advance of a fixed-pitch font is rarely a whole number of
        // pixels; rounding it would let the drawn text drift off the selection and caret grid.
        qreal cellWidth = 1;
        int cellHeight = 1;
        int ascent = 0;
    };

    struct Colors
    {
        QColor background;
        QColor highlight;
        QColor highlightedText;
        QColor caret;
    };

    LogPainter(const LogStore& store, const RowIndex& rows) : store_(store), rows_(rows) {}

    // Paints Area of a widget whose top-left cell shows row TopRow at column LeftColumn.
    void paint(QPainter& painter, const QRect& area, qint64 topRow, qint64 leftColumn,
               const Grid& grid, const Colors& colors, CharOffset selectionStart,
               CharOffset selectionEnd, CharOffset caret, bool showCaret);

private:
    const LogStore& store_;
    const RowIndex& rows_;
    QString buffer_; // reused from row to row so that painting allocates nothing per row
};
