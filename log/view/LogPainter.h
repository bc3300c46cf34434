#pragma once

#include "GlyphRunCache.h"
#include "TextModel.h"
#include "TextPosition.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class LogLines;
class QPainter;
class RowIndex;

// Paints the visible part of the log on the fixed-pitch grid: only the rows that intersect the
// area, and of each row only the columns in view, so the cost of a screen does not depend on the
// size of the log or of a line. Each line takes its entry's colour; the selection is drawn in the
// palette's highlight colours.
//
// Text goes to the painter as glyph runs placed on the grid (GlyphRunCache).
class LogPainter
{
public:
    using Grid = TextGrid;

    struct Colors
    {
        QColor background;
        QColor highlight;
        QColor highlightedText;
    };

    // Writes into Out the ranges within [From, To), a piece of one line, to mark as matches of a
    // search.
    using HighlightSource = std::function<void(
        CharOffset From, CharOffset To, std::vector<std::pair<CharOffset, CharOffset>>* Out)>;

    LogPainter(const LogLines& store, const RowIndex& rows) : store_(&store), rows_(&rows) {}

    // The text to paint from now on and its rows: the whole log or one pair's entries.
    void setSource(const LogLines& Lines, const RowIndex& Rows)
    {
        store_ = &Lines;
        rows_ = &Rows;
    }

    void setHighlightSource(HighlightSource source) { highlights_ = std::move(source); }

    // The font that paint() is given in its painter.
    void setFont(const QFont& font);

    // Paints Area of a widget whose top-left cell shows row TopRow at column LeftColumn; the view
    // draws the caret over it.
    void paint(QPainter& painter, const QRect& area, qint64 topRow, qint64 leftColumn,
               const Grid& grid, const Colors& colors, CharOffset selectionStart,
               CharOffset selectionEnd);

private:
    void drawHighlights(QPainter& painter, CharOffset rowStart, CharOffset from, CharOffset to,
                        qint64 leftColumn, int y, const Grid& grid);

    const LogLines* store_;
    const RowIndex* rows_;
    QString buffer_; // reused from row to row so that painting allocates nothing per row
    GlyphRunCache glyphs_;
    HighlightSource highlights_;
    std::vector<std::pair<CharOffset, CharOffset>> ranges_;
};
