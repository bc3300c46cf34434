#include "LogTextModel.h"

#include "LogStore.h"

#include <QPalette>

CharOffset LogTextModel::textLength() const
{
    return store_.textLength();
}

qint64 LogTextModel::rowCount() const
{
    return rows_.rowCount(store_);
}

TextRow LogTextModel::row(qint64 Row) const
{
    const RowRef ref = rows_.row(store_, Row);
    const bool continues =
        ref.line < store_.lineCount() && ref.start.value + ref.length < store_.lineLength(ref.line);
    return TextRow{store_.lineStart(ref.line) + ref.start.value, ref.length, continues};
}

qint64 LogTextModel::rowOf(CharOffset Offset, qint64* Column, bool AtRowEnd) const
{
    return rows_.rowOf(store_, Offset, Column, AtRowEnd);
}

void LogTextModel::layOutRows(qint64 First, qint64 Count) const
{
    rows_.layOutRows(store_, First, Count);
}

qint64 LogTextModel::maxLineLength() const
{
    return store_.maxLineLength();
}

CharOffset LogTextModel::lineStartOf(CharOffset Offset) const
{
    return store_.lineStart(store_.lineAt(Offset));
}

CharOffset LogTextModel::lineEndOf(CharOffset Offset) const
{
    const LineIndex line = store_.lineAt(Offset);
    return line < store_.lineCount() ? store_.lineStart(line) + store_.lineLength(line)
                                     : store_.textLength();
}

QString LogTextModel::text(CharOffset From, CharOffset To) const
{
    return store_.text(From, To);
}

quint64 LogTextModel::generation() const
{
    return store_.generation();
}

void LogTextModel::paint(QPainter& Painter, const QRect& Area, const QPalette& Palette,
                         const TextPaintRequest& Request)
{
    const LogPainter::Colors colors{Palette.color(QPalette::Button),
                                    Palette.color(QPalette::Highlight),
                                    Palette.color(QPalette::HighlightedText)};
    painter_.paint(Painter, Area, Request.topRow, Request.leftColumn, Request.grid, colors,
                   Request.selectionStart, Request.selectionEnd);
}
