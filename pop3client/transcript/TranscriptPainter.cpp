#include "TranscriptPainter.h"

#include "TranscriptStore.h"

#include <QPainter>

#include <algorithm>

void TranscriptPainter::setFont(const QFont& font)
{
    font_ = font;
    glyphs_.setFont(font);
}

void TranscriptPainter::paint(QPainter& painter, const QRect& area, const TranscriptStore& store,
                              RowNumber top, const Grid& grid, const Colors& colors,
                              CellOffset selectionStart, CellOffset selectionEnd)
{
    painter.fillRect(area, colors.background);
    painter.setFont(font_);

    const qint64 rowCount = store.rowCount().value;
    const int firstScreenRow = std::max(0, area.top() / grid.cellHeight);
    const int lastScreenRow = std::max(firstScreenRow, area.bottom() / grid.cellHeight);
    const RowNumber first = top + firstScreenRow;
    const RowNumber last(std::min(rowCount - 1, top.value + lastScreenRow));
    if (first > last)
        return;

    // The cells of the rows in view, decoded in one pass.
    const CellOffset from = store.row(first).firstCell;
    const TranscriptStore::Row lastRow = store.row(last);
    const CellOffset to = lastRow.firstCell + lastRow.cells + 1;
    cells_.assign(size_t(to - from), Cell{});
    QString markText;
    store.visit(from, to, [&](CellOffset at, const ShownUnit* unit) {
        if (!unit)
            return;
        const qint64 index = at - from;
        if (unit->kind == ShownUnit::Kind::Plain) {
            if (index >= 0)
                cells_[size_t(index)] = Cell{unit->code, unit->isMark()};
            return;
        }
        markText.clear();
        appendShownText(markText, *unit);
        for (qsizetype k = 0; k < markText.size(); ++k) {
            const qint64 cell = index + k;
            if (cell >= 0 && cell < qint64(cells_.size()))
                cells_[size_t(cell)] = Cell{markText.at(k).unicode(), true};
        }
    });

    for (RowNumber row = first; row <= last; row = row + 1) {
        const TranscriptStore::Row ref = store.row(row);
        const int y = int(row - top) * grid.cellHeight;
        const qint64 base = ref.firstCell - from;
        const CellOffset selFrom =
            std::clamp(selectionStart, ref.firstCell, ref.firstCell + ref.cells);
        const CellOffset selTo = std::clamp(selectionEnd, ref.firstCell, ref.firstCell + ref.cells);

        // A selected line end shows as one highlighted cell after the row's last character.
        const CellOffset lineEnd = ref.firstCell + ref.cells;
        if (ref.endsLine && lineEnd >= selectionStart && lineEnd < selectionEnd) {
            painter.fillRect(
                QRectF(qreal(ref.cells) * grid.cellWidth, y, grid.cellWidth, grid.cellHeight),
                colors.highlight);
        }

        // Runs of one colour: the selection, then marks and plain text outside it.
        qint64 runStart = 0;
        while (runStart < ref.cells) {
            const CellOffset at = ref.firstCell + runStart;
            const bool selected = at >= selFrom && at < selTo;
            const bool mark = cells_[size_t(base + runStart)].mark;
            qint64 runEnd = runStart + 1;
            while (runEnd < ref.cells) {
                const CellOffset next = ref.firstCell + runEnd;
                if ((next >= selFrom && next < selTo) != selected ||
                    (!selected && cells_[size_t(base + runEnd)].mark != mark))
                    break;
                ++runEnd;
            }
            const qreal x = qreal(runStart) * grid.cellWidth;
            if (selected) {
                painter.fillRect(
                    QRectF(x, y, qreal(runEnd - runStart) * grid.cellWidth, grid.cellHeight),
                    colors.highlight);
            }
            painter.setPen(selected ? colors.highlightedText : mark ? colors.mark : colors.text);
            const Cell* cells = cells_.data() + base + runStart;
            glyphs_.drawRun(painter, QPointF(x, y + grid.ascent), qsizetype(runEnd - runStart),
                            grid.cellWidth, [cells](qsizetype i) { return cells[i].code; });
            runStart = runEnd;
        }
    }
}
