#pragma once

#include "GlyphRunCache.h"
#include "TextModel.h"
#include "TextPosition.h"

#include <QColor>
#include <QFont>

#include <vector>

class QPainter;
class QRect;
class TranscriptStore;

// Paints the visible rows of a transcript on a fixed-pitch grid: every shown cell at its own
// column, whatever width the font gives the glyph, so that selection and mouse positions map to
// cells by arithmetic alone. Only the cells of the rows in view are decoded, in one pass over the
// blocks they lie in.
class TranscriptPainter
{
public:
    using Grid = TextGrid;

    struct Colors
    {
        QColor background;
        QColor text;
        QColor mark;
        QColor highlight;
        QColor highlightedText;
    };

    void setFont(const QFont& font);
    void paint(QPainter& painter, const QRect& area, const TranscriptStore& store, RowNumber top,
               const Grid& grid, const Colors& colors, CellOffset selectionStart,
               CellOffset selectionEnd);

private:
    struct Cell
    {
        char32_t code = 0; // 0 for an empty cell or a line end
        bool mark = false;
    };

    QFont font_;
    GlyphRunCache glyphs_;
    std::vector<Cell> cells_;
};
