#include "StoreText.h"

#include "LogEncoding.h"
#include "PrintableText.h"

#include <algorithm>

namespace {

// Text bodies are read in pieces of this size when a long line is copied.
constexpr qint64 kReadPiece = qint64(256) << 10;

} // namespace

StoreText::StoreText(const EntryIndex& Index, const HeadingPool& Headings, const SpillStream& Data,
                     const StoreTotals& Visible)
    : index_(Index), headings_(Headings), data_(Data), visible_(Visible)
{
}

void StoreText::clear()
{
    cache_.clear();
    readBuffer_ = std::vector<char>();
}

bool StoreText::readData(const EntryRecord& Record, qint64 From, qint64 Count, char* Out) const
{
    if (readProbe_)
        readProbe_();
    return cache_.read(data_, visible_.dataBytes, Record.dataOffset + From, Out, Count);
}

void StoreText::decodeData(const EntryRecord& r, qint64 from, qint64 count, QChar* out) const
{
    // In UTF-8 a byte's cell depends on the bytes around it, so each piece is read with the few
    // bytes of context on either side that the decoder needs.
    const LogEncoding encoding = LogEncodingFromValue(r.encoding());
    const qint64 context = encoding == LogEncoding::Utf8 ? kEncodingContext : 0;
    const qint64 piece = std::min(count, kReadPiece);
    if (qint64(readBuffer_.size()) < piece + 2 * context)
        readBuffer_.resize(size_t(piece + 2 * context));
    for (qint64 done = 0; done < count;) {
        const qint64 n = std::min(piece, count - done);
        const qint64 first = std::max<qint64>(0, from + done - context);
        const qint64 last = std::min(r.dataSize(), from + done + n + context);
        readData(r, first, last - first, readBuffer_.data());
        DecodeCells(encoding, readBuffer_.data(), qsizetype(last - first),
                    qsizetype(from + done - first), qsizetype(n), out + done);
        done += n;
    }
}

qint64 StoreText::lineLength(LineIndex Line) const
{
    if (Line.value < 0 || Line.value >= visible_.lines)
        return 0;
    const IndexedEntry e = index_.at(entryOfLine(Line));
    return layoutOf(e.record).lineLength(Line.value - e.firstLine);
}

CharOffset StoreText::lineStart(LineIndex Line) const
{
    if (Line.value >= visible_.lines)
        return CharOffset(visible_.chars);
    if (Line.value <= 0)
        return CharOffset(0);
    const IndexedEntry e = index_.at(entryOfLine(Line));
    return CharOffset(e.firstChar + layoutOf(e.record).lineStart(Line.value - e.firstLine));
}

TColor StoreText::lineColor(LineIndex Line) const
{
    if (Line.value < 0 || Line.value >= visible_.lines)
        return 0;
    return index_.at(entryOfLine(Line)).record.color;
}

LineIndex StoreText::lineAt(CharOffset Offset) const
{
    if (Offset.value >= visible_.chars)
        return LineIndex(visible_.lines);
    if (Offset.value <= 0)
        return LineIndex(0);
    const IndexedEntry e = index_.at(entryOfChar(Offset));
    return LineIndex(e.firstLine + layoutOf(e.record).lineAt(Offset.value - e.firstChar));
}

void StoreText::entryLineChars(const IndexedEntry& e, qint64 localLine, qint64 from, qint64 count,
                               QChar* out) const
{
    const EntryLayout layout = layoutOf(e.record);
    switch (layout.kind(localLine)) {
    case EntryLayout::Kind::Separator:
        return;
    case EntryLayout::Kind::Title: {
        // The title line is the date-time text, a blank and the title; a title byte below 32 is
        // shown as "." like data, so that a title can never break its line in two.
        const QString dateTime = headings_.dateTimeOf(e.record.heading(), e.record.timeUs);
        const QByteArray& title = headings_.at(e.record.heading()).title;
        const qint64 dateLength = dateTime.size();
        qint64 column = from;
        const qint64 end = from + count;
        for (; column < end && column < dateLength; ++column)
            *out++ = dateTime.at(qsizetype(column));
        if (column < end && column == dateLength)
            *out++ = QChar(u' '), ++column;
        if (column < end)
            DisplayChars(title.constData() + (column - dateLength - 1), qsizetype(end - column),
                         out);
        return;
    }
    case EntryLayout::Kind::TextBody:
        decodeData(e.record, from, count, out);
        return;
    case EntryLayout::Kind::HexBody:
        break;
    }
    const qint64 offset = EntryLayout::hexLineDataOffset(localLine - layout.firstBodyLine());
    const qint64 n = std::min<qint64>(kHexDumpBytesPerLine, layout.dataSize - offset);
    char bytes[kHexDumpBytesPerLine];
    readData(e.record, offset, n, bytes);
    char buffer[kHexDumpBufferSize];
    HexDumpLine(bytes, buffer, 0, n);
    // The line was made from a copy of its bytes; its offset column shows their true position.
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 4; ++i)
        buffer[i] = kDigits[(offset >> (12 - 4 * i)) & 0xF];
    // The offset and hex columns are ASCII; the character column shows the bytes in the entry's
    // character set, decoded with the bytes of the neighbouring dump lines as context.
    const qint64 hexEnd = std::min<qint64>(from + count, kHexDumpCharColumn);
    if (from < hexEnd)
        DisplayChars(buffer + from, qsizetype(hexEnd - from), out);
    const qint64 charFrom = std::max<qint64>(from, kHexDumpCharColumn);
    if (charFrom < from + count)
        decodeData(e.record, offset + charFrom - kHexDumpCharColumn, from + count - charFrom,
                   out + (charFrom - from));
}

void StoreText::lineChars(LineIndex Line, Column From, qint64 Count, QChar* Out) const
{
    if (Count <= 0)
        return;
    const IndexedEntry e = index_.at(entryOfLine(Line));
    entryLineChars(e, Line.value - e.firstLine, From.value, Count, Out);
}

void StoreText::prefetch(LineIndex Line, Column From, qint64 Count) const
{
    if (Count <= 0 || Line.value < 0 || Line.value >= visible_.lines)
        return;
    const IndexedEntry e = index_.at(entryOfLine(Line));
    const EntryLayout layout = layoutOf(e.record);
    const qint64 local = Line.value - e.firstLine;
    switch (layout.kind(local)) {
    case EntryLayout::Kind::Separator:
    case EntryLayout::Kind::Title:
        return;
    case EntryLayout::Kind::TextBody:
        cache_.prefetch(data_, visible_.dataBytes, e.record.dataOffset + From.value, Count);
        return;
    case EntryLayout::Kind::HexBody:
        cache_.prefetch(data_, visible_.dataBytes,
                        e.record.dataOffset +
                            EntryLayout::hexLineDataOffset(local - layout.firstBodyLine()),
                        kHexDumpBytesPerLine);
        return;
    }
}

QString StoreText::line(LineIndex Line) const
{
    const qint64 length = lineLength(Line);
    QString result(qsizetype(length), Qt::Uninitialized);
    lineChars(Line, Column(0), length, result.data());
    return result;
}

QString StoreText::text(CharOffset From, CharOffset To) const
{
    From = std::clamp(From, CharOffset(0), CharOffset(visible_.chars));
    To = std::clamp(To, From, CharOffset(visible_.chars));
    QString result(qsizetype(To - From), Qt::Uninitialized);
    QChar* out = result.data();
    qint64 position = From.value;
    qsizetype entryIndex = position < visible_.chars ? entryOfChar(From) : visible_.entries;
    while (position < To.value) {
        const IndexedEntry e = index_.at(entryIndex);
        const EntryLayout layout = layoutOf(e.record);
        qint64 local = layout.lineAt(position - e.firstChar);
        const qint64 lines = layout.lineCount();
        for (; local < lines && position < To.value; ++local) {
            const qint64 start = e.firstChar + layout.lineStart(local);
            const qint64 length = layout.lineLength(local);
            const qint64 from = position - start;
            const qint64 count = std::min(length - from, To.value - position);
            if (count > 0) {
                entryLineChars(e, local, from, count, out);
                out += count;
                position += count;
            }
            if (position < To.value && position == start + length) {
                *out++ = QChar(u'\n');
                ++position;
            }
        }
        ++entryIndex;
    }
    return result;
}
