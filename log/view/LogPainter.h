#pragma once

#include "TextPosition.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QRawFont>
#include <QRect>
#include <QString>

#include <array>
#include <functional>
#include <utility>
#include <vector>

class LogStore;
class QPainter;
class RowIndex;

// Paints the visible part of the log on the fixed-pitch grid: only the rows that intersect the
// area, and of each row only the columns in view, so the cost of a screen does not depend on the
// size of the log or of a line. Each line takes its entry's colour; the selection is drawn in the
// palette's highlight colours.
//
// Text goes to the painter as glyph runs: every character's glyph is looked up once in the raw
// font and placed on the grid directly. QPainter::drawText would lay out and shape every run
// again at every repaint, which cost about a third of the paint, and is needed for nothing here:
// the font has a fixed pitch, kerning is off and the log holds no complex script. A run with a
// character that the font lacks is drawn with drawText, so that font fallback still finds it.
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

    // Writes into Out the ranges within [From, To), a piece of one line, to mark as matches of a
    // search.
    using HighlightSource = std::function<void(
        CharOffset From, CharOffset To, std::vector<std::pair<CharOffset, CharOffset>>* Out)>;

    LogPainter(const LogStore& store, const RowIndex& rows) : store_(store), rows_(rows) {}

    void setHighlightSource(HighlightSource source) { highlights_ = std::move(source); }

    // The font that paint() is given in its painter.
    void setFont(const QFont& font);

    // Paints Area of a widget whose top-left cell shows row TopRow at column LeftColumn. A caret at
    // a wrapped row's end (CaretAtRowEnd) shows on that row, not at the start of the next one.
    void paint(QPainter& painter, const QRect& area, qint64 topRow, qint64 leftColumn,
               const Grid& grid, const Colors& colors, CharOffset selectionStart,
               CharOffset selectionEnd, CharOffset caret, bool showCaret,
               bool caretAtRowEnd = false);

private:
    // The glyph of Character in the raw font, 0 when the font has none.
    quint32 glyphOf(QChar character);
    void drawRun(QPainter& painter, const QPointF& baseline, const QChar* text, qsizetype count,
                 qreal cellWidth);
    void drawHighlights(QPainter& painter, CharOffset rowStart, CharOffset from, CharOffset to,
                        qint64 leftColumn, int y, const Grid& grid);

    const LogStore& store_;
    const RowIndex& rows_;
    QString buffer_; // reused from row to row so that painting allocates nothing per row
    QRawFont rawFont_;
    std::array<quint32, 256> latinGlyphs_{}; // 0 until looked up
    QHash<char16_t, quint32> otherGlyphs_;
    std::vector<quint32> glyphs_;
    std::vector<QPointF> positions_;
    HighlightSource highlights_;
    std::vector<std::pair<CharOffset, CharOffset>> ranges_;
};
