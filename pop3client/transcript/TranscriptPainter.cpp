#include "TranscriptPainter.h"

#include "TranscriptStore.h"

#include <QGlyphRun>
#include <QPainter>

#include <algorithm>

void TranscriptPainter::setFont(const QFont& font)
{
    font_ = font;
    rawFont_ = QRawFont::fromFont(font);
    latinGlyphs_.fill(0);
    otherGlyphs_.clear();
}

quint32 TranscriptPainter::glyphOf(char32_t code)
{
    if (code < latinGlyphs_.size() && latinGlyphs_[code] != 0)
        return latinGlyphs_[code];
    if (code >= latinGlyphs_.size()) {
        const auto found = otherGlyphs_.constFind(code);
        if (found != otherGlyphs_.cend())
            return found.value();
    }
    QChar units[2];
    int length = 1;
    if (code < 0x10000) {
        units[0] = QChar(char16_t(code));
    } else {
        units[0] = QChar::highSurrogate(code);
        units[1] = QChar::lowSurrogate(code);
        length = 2;
    }
    quint32 glyphs[2] = {0, 0};
    int count = 2;
    if (!rawFont_.isValid() || !rawFont_.glyphIndexesForChars(units, length, glyphs, &count) ||
        count != 1)
        glyphs[0] = 0;
    if (code < latinGlyphs_.size())
        latinGlyphs_[code] = glyphs[0];
    else
        otherGlyphs_.insert(code, glyphs[0]);
    return glyphs[0];
}

void TranscriptPainter::drawRun(QPainter& painter, const QPointF& baseline, qsizetype first,
                                qsizetype count, qreal cellWidth)
{
    glyphs_.clear();
    positions_.clear();
    for (qsizetype i = 0; i < count; ++i) {
        const char32_t code = cells_[size_t(first + i)].code;
        if (code == 0 || code == 0x20)
            continue;
        const QPointF at(qreal(i) * cellWidth, 0);
        const quint32 glyph = glyphOf(code);
        if (glyph != 0) {
            glyphs_.push_back(glyph);
            positions_.push_back(at);
            continue;
        }
        // A character the grid font lacks is drawn by the font fallback, still in its own cell.
        const char32_t one[1] = {code};
        painter.drawText(baseline + at, QString::fromUcs4(one, 1));
    }
    if (glyphs_.empty())
        return;
    QGlyphRun run;
    run.setRawFont(rawFont_);
    run.setRawData(glyphs_.data(), positions_.data(), int(glyphs_.size()));
    painter.drawGlyphRun(baseline, run);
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
            drawRun(painter, QPointF(x, y + grid.ascent), qsizetype(base + runStart),
                    qsizetype(runEnd - runStart), grid.cellWidth);
            runStart = runEnd;
        }
    }
}
