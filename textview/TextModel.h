#pragma once

#include "TextPosition.h"

#include <QColor>
#include <QString>

class QFont;
class QPainter;
class QPalette;
class QRect;

// The fixed-pitch grid of a text view. The cell width is fractional, because the advance of a
// fixed-pitch font is rarely a whole number of pixels; rounding it would let the drawn text drift
// off the selection and caret grid.
struct TextGrid
{
    qreal cellWidth = 1;
    int cellHeight = 1;
    int ascent = 0;
};

// One screen row of a model: its first position, its length in cells, and whether its line goes
// on in the next row (it was wrapped) rather than ending with a line break.
struct TextRow
{
    CharOffset start;
    qint64 length = 0;
    bool continues = false;
};

// What a model is asked to paint: Area of a viewport whose top-left cell shows TopRow at
// LeftColumn, with the selection [SelectionStart, SelectionEnd).
struct TextPaintRequest
{
    qint64 topRow = 0;
    qint64 leftColumn = 0;
    TextGrid grid;
    CharOffset selectionStart;
    CharOffset selectionEnd;
};

// The text a TextView shows, in rows of cells with their colours.
//
// Design. The view never owns or expands the data: it asks its model for the rows in view, for
// the text of a range (Copy, a screen reader, a word under the mouse) and for the rows to paint,
// and each program keeps its own data behind a model of its own (the log over its store, the
// transcript over its blocks of bytes). Positions are character offsets over the whole text, in
// which every line is followed by one line break; a model whose lines wrap lazily lays out rows
// when asked (layOutRows), and the view then never maps a position outside the view to a row,
// since that could lay out rows above the view and move what it shows. Putting the data into the
// view as a document of lines was rejected: both programs keep far more text than a widget could
// hold expanded.
class TextModel
{
public:
    virtual ~TextModel() = default;

    virtual CharOffset textLength() const = 0;
    virtual qint64 rowCount() const = 0;
    virtual TextRow row(qint64 Row) const = 0;
    // The row that shows Offset and the column within that row. A position where a wrapped line
    // goes on in the next row is the start of that row, or with AtRowEnd the end of the row before.
    virtual qint64 rowOf(CharOffset Offset, qint64* Column = nullptr,
                         bool AtRowEnd = false) const = 0;
    // Lays out Count rows from First, so that positions among them map to the rows that show them.
    virtual void layOutRows(qint64 First, qint64 Count) const
    {
        Q_UNUSED(First);
        Q_UNUSED(Count);
    }
    // Whether laying out rows can renumber the rows below them (lazy word wrap from estimates).
    virtual bool rowsMoveWhenLaidOut() const { return false; }
    // The columns at which rows wrap, 0 for none.
    virtual qint64 wrapColumns() const = 0;
    virtual void setWrapColumns(qint64 Columns) = 0;
    // The length of the longest line, for the horizontal scroll range without wrap.
    virtual qint64 maxLineLength() const = 0;
    // The first position of the line that holds Offset and the position of its line break (the
    // text's end for the last line), without laying out any row.
    virtual CharOffset lineStartOf(CharOffset Offset) const = 0;
    virtual CharOffset lineEndOf(CharOffset Offset) const = 0;
    // The text of [From, To) as shown, line breaks as "\n", one character per cell.
    virtual QString text(CharOffset From, CharOffset To) const = 0;
    // Changes whenever text before the end changes (cleared, decoded anew, edited).
    virtual quint64 generation() const = 0;

    virtual void setFont(const QFont& Font) = 0;
    virtual void paint(QPainter& Painter, const QRect& Area, const QPalette& Palette,
                       const TextPaintRequest& Request) = 0;
};
