#include "TranscriptTextModel.h"

#include <QPalette>

#include <algorithm>

namespace {

// Marks (invalid bytes, controls, invisible characters) in a colour of their own, so that they
// stand apart from text that happens to read the same.
const QColor kMarkColor(0xA0, 0x00, 0x78);

} // namespace

TextRow TranscriptTextModel::row(qint64 Row) const
{
    const TranscriptStore::Row ref = store_.row(RowNumber(Row));
    return TextRow{CharOffset(ref.firstCell.value), ref.cells, !ref.endsLine};
}

qint64 TranscriptTextModel::rowOf(CharOffset Offset, qint64* Column, bool AtRowEnd) const
{
    qint64 row = store_.rowOf(CellOffset(Offset.value)).value;
    TranscriptStore::Row ref = store_.row(RowNumber(row));
    // Where a wrapped line goes on, the position is also the end of the row before.
    if (AtRowEnd && row > 0 && ref.firstCell.value == Offset.value) {
        const TranscriptStore::Row before = store_.row(RowNumber(row - 1));
        if (!before.endsLine) {
            --row;
            ref = before;
        }
    }
    if (Column)
        *Column = std::clamp<qint64>(Offset.value - ref.firstCell.value, 0, ref.cells);
    return row;
}

void TranscriptTextModel::setWrapColumns(qint64 Columns)
{
    // The transcript always wraps; a view without wrap still gets rows of its width.
    store_.setColumns(std::max<qint64>(1, Columns));
}

CharOffset TranscriptTextModel::lineStartOf(CharOffset Offset) const
{
    qint64 row = store_.rowOf(CellOffset(Offset.value)).value;
    for (qint64 walked = 0; row > 0 && walked < kLineWalkRows; ++walked) {
        if (store_.row(RowNumber(row - 1)).endsLine)
            break;
        --row;
    }
    return CharOffset(store_.row(RowNumber(row)).firstCell.value);
}

CharOffset TranscriptTextModel::lineEndOf(CharOffset Offset) const
{
    const qint64 rows = store_.rowCount().value;
    qint64 row = store_.rowOf(CellOffset(Offset.value)).value;
    for (qint64 walked = 0; row + 1 < rows && walked < kLineWalkRows; ++walked) {
        if (store_.row(RowNumber(row)).endsLine)
            break;
        ++row;
    }
    const TranscriptStore::Row ref = store_.row(RowNumber(row));
    return CharOffset(ref.firstCell.value + ref.cells);
}

QString TranscriptTextModel::text(CharOffset From, CharOffset To) const
{
    return store_.text(CellOffset(From.value), CellOffset(To.value));
}

void TranscriptTextModel::paint(QPainter& Painter, const QRect& Area, const QPalette& Palette,
                                const TextPaintRequest& Request)
{
    const TranscriptPainter::Colors colors{
        Palette.color(QPalette::Base), Palette.color(QPalette::Text), kMarkColor,
        Palette.color(QPalette::Highlight), Palette.color(QPalette::HighlightedText)};
    painter_.paint(Painter, Area, store_, RowNumber(Request.topRow), Request.grid, colors,
                   CellOffset(Request.selectionStart.value),
                   CellOffset(Request.selectionEnd.value));
}
