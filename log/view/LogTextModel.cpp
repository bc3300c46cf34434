#include "LogTextModel.h"

#include "LogStore.h"

#include <QPalette>

void LogTextModel::showPair(quint32 Pair, bool FromFirst)
{
    filter_.start(Pair, FromFirst);
    filtering_ = true;
    painter_.setSource(filtered_, filteredRows_);
}

void LogTextModel::showAll()
{
    filtering_ = false;
    painter_.setSource(whole_, rows_);
}

CharOffset LogTextModel::textLength() const
{
    return lines().textLength();
}

qint64 LogTextModel::rowCount() const
{
    return rows().rowCount(lines());
}

TextRow LogTextModel::row(qint64 Row) const
{
    const LogLines& lines = this->lines();
    const RowRef ref = rows().row(lines, Row);
    const bool continues =
        ref.line < lines.lineCount() && ref.start.value + ref.length < lines.lineLength(ref.line);
    return TextRow{lines.lineStart(ref.line) + ref.start.value, ref.length, continues};
}

qint64 LogTextModel::rowOf(CharOffset Offset, qint64* Column, bool AtRowEnd) const
{
    return rows().rowOf(lines(), Offset, Column, AtRowEnd);
}

void LogTextModel::layOutRows(qint64 First, qint64 Count) const
{
    rows().layOutRows(lines(), First, Count);
}

qint64 LogTextModel::maxLineLength() const
{
    return lines().maxLineLength();
}

CharOffset LogTextModel::lineStartOf(CharOffset Offset) const
{
    const LogLines& lines = this->lines();
    return lines.lineStart(lines.lineAt(Offset));
}

CharOffset LogTextModel::lineEndOf(CharOffset Offset) const
{
    const LogLines& lines = this->lines();
    const LineIndex line = lines.lineAt(Offset);
    return line < lines.lineCount() ? lines.lineStart(line) + lines.lineLength(line)
                                    : lines.textLength();
}

QString LogTextModel::text(CharOffset From, CharOffset To) const
{
    return lines().text(From, To);
}

quint64 LogTextModel::generation() const
{
    return lines().generation();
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
