#include "LogPainter.h"

#include "LogLines.h"
#include "RowIndex.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

void LogPainter::setFont(const QFont& font)
{
    glyphs_.setFont(font);
}

void LogPainter::drawHighlights(QPainter& painter, CharOffset rowStart, CharOffset from,
                                CharOffset to, qint64 leftColumn, int y, const Grid& grid)
{
    // A warm amber that reads well under every pair colour; the selection is drawn over it.
    static const QColor kMatch(255, 214, 102);
    ranges_.clear();
    try {
        highlights_(from, to, &ranges_);
    } catch (const std::exception&) {
        // Marking matches is an aid; a row whose matches cannot be worked out is drawn without.
        ranges_.clear();
    }
    for (const auto& [a, b] : ranges_) {
        const qreal x = qreal(a - rowStart - leftColumn) * grid.cellWidth;
        painter.fillRect(QRectF(x, y, qreal(b - a) * grid.cellWidth, grid.cellHeight), kMatch);
    }
}

void LogPainter::paint(QPainter& painter, const QRect& area, qint64 topRow, qint64 leftColumn,
                       const Grid& grid, const Colors& colors, CharOffset selectionStart,
                       CharOffset selectionEnd)
{
    painter.fillRect(area, colors.background);

    const qint64 rowCount = rows_->rowCount(*store_);
    const int firstVisible = std::max(0, area.top() / grid.cellHeight);
    const int lastVisible = std::max(firstVisible, area.bottom() / grid.cellHeight);
    const auto areaFirst = qint64(std::floor(std::max(0, area.left()) / grid.cellWidth));
    const auto areaEnd = qint64(std::ceil((area.right() + 1) / grid.cellWidth));
    const qint64 firstColumn = leftColumn + areaFirst;
    const qint64 columnsInView = std::max<qint64>(1, areaEnd - areaFirst);

    // Cells far outside the view are skipped before their pixel position could overflow an int.
    const auto inView = [&](qint64 column) {
        return column >= leftColumn && column <= firstColumn + columnsInView;
    };

    // A first pass asks for every visible row's bytes, so that rows not in the page cache are
    // read from the disk together, not one after another.
    for (int screenRow = firstVisible; screenRow <= lastVisible; ++screenRow) {
        const qint64 row = topRow + screenRow;
        if (row >= rowCount)
            break;
        const RowRef ref = rows_->row(*store_, row);
        const qint64 to = std::min(ref.length, firstColumn + columnsInView);
        if (firstColumn < to)
            store_->prefetch(ref.line, ref.start + firstColumn, to - firstColumn);
    }

    for (int screenRow = firstVisible; screenRow <= lastVisible; ++screenRow) {
        const qint64 row = topRow + screenRow;
        if (row >= rowCount)
            break;
        const int y = screenRow * grid.cellHeight;
        const RowRef ref = rows_->row(*store_, row);
        const CharOffset rowStart = store_->lineStart(ref.line) + ref.start.value;

        // The visible columns of the row, relative to the row's first character.
        const qint64 from = firstColumn;
        const qint64 to = std::min(ref.length, firstColumn + columnsInView);

        const bool rowEndsLine = ref.start.value + ref.length == store_->lineLength(ref.line);
        if (rowEndsLine && ref.line < store_->lineCount()) {
            // A selected line break shows as one highlighted cell after the line's end.
            const CharOffset lineBreak = rowStart + ref.length;
            if (lineBreak >= selectionStart && lineBreak < selectionEnd && inView(ref.length)) {
                const qreal x = qreal(ref.length - leftColumn) * grid.cellWidth;
                painter.fillRect(QRectF(x, y, grid.cellWidth, grid.cellHeight), colors.highlight);
            }
        }

        if (from < to) {
            const qsizetype count = qsizetype(to - from);
            if (buffer_.size() < count)
                buffer_.resize(count);
            store_->lineChars(ref.line, ref.start + from, count, buffer_.data());

            const QColor lineColor = toQColor(store_->lineColor(ref.line));
            const CharOffset visibleStart = rowStart + from;
            const CharOffset visibleEnd = rowStart + to;
            const CharOffset selFrom = std::clamp(selectionStart, visibleStart, visibleEnd);
            const CharOffset selTo = std::clamp(selectionEnd, visibleStart, visibleEnd);
            if (highlights_)
                drawHighlights(painter, rowStart, visibleStart, visibleEnd, leftColumn, y, grid);

            // Up to three runs: before, inside and after the selection.
            const qint64 cuts[4] = {0, selFrom - visibleStart, selTo - visibleStart, qint64(count)};
            for (int run = 0; run < 3; ++run) {
                const qint64 runFrom = cuts[run];
                const qint64 runTo = cuts[run + 1];
                if (runFrom >= runTo)
                    continue;
                const qreal x = qreal(from + runFrom - leftColumn) * grid.cellWidth;
                const bool selected = run == 1;
                if (selected) {
                    painter.fillRect(
                        QRectF(x, y, qreal(runTo - runFrom) * grid.cellWidth, grid.cellHeight),
                        colors.highlight);
                }
                painter.setPen(selected ? colors.highlightedText : lineColor);
                const QChar* text = buffer_.constData() + runFrom;
                glyphs_.drawRun(painter, QPointF(x, y + grid.ascent), qsizetype(runTo - runFrom),
                                grid.cellWidth,
                                [text](qsizetype i) { return char32_t(text[i].unicode()); });
            }
        }
    }
}
