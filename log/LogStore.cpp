#include "LogStore.h"

#include "PrintableText.h"

#include <algorithm>
#include <cstring>

namespace {

// Sharing a caller's array keeps its whole allocation alive. That is what we want for a chunk
// that owns a block of its own size, but not for a small slice of a large read buffer, nor for
// an array that merely points at someone else's bytes (whose allocated capacity reads as 0).
bool worthSharing(const QByteArray& data)
{
    const qsizetype capacity = data.capacity();
    return capacity >= data.size() && capacity <= data.size() + data.size() / 8;
}

} // namespace

static_assert(LogStore::kArenaLimit <= (qsizetype(1) << 12),
              "an arena entry's size fits into the top 12 bits of its data reference");

LogEntry LogStore::entry(qsizetype I) const
{
    const Entry& e = entries_[I];
    const Heading& heading = headings_.at(e.heading());
    LogEntry result;
    result.dateTime = heading.dateTime;
    result.title = heading.title;
    result.color = e.color;
    result.data =
        e.inArena() ? QByteArray(dataOf(e), qsizetype(dataSizeOf(e))) : large_[qsizetype(e.data)];
    result.hexMode = e.hexMode();
    result.separator = e.separator();
    return result;
}

QByteArrayView LogStore::entryData(qsizetype I) const
{
    const Entry& e = entries_[I];
    return QByteArrayView(dataOf(e), qsizetype(dataSizeOf(e)));
}

EntryLayout LogStore::entryLayout(qsizetype I) const
{
    return layoutOf(entries_[I]);
}

qint64 LogStore::dataSizeOf(const Entry& e) const
{
    return e.inArena() ? qint64(e.data >> kArenaSizeShift) : large_[qsizetype(e.data)].size();
}

const char* LogStore::dataOf(const Entry& e) const
{
    if (!e.inArena())
        return large_[qsizetype(e.data)].constData();
    if ((e.data >> kArenaSizeShift) == 0)
        return "";
    return arena_.at(qint64(e.data & ((quint64(1) << kArenaSizeShift) - 1)));
}

EntryLayout LogStore::layoutOf(const Entry& e) const
{
    return EntryLayout{e.separator(), e.hexMode(), headings_.at(e.heading()).length, dataSizeOf(e)};
}

bool LogStore::lastLineEmpty() const
{
    if (entries_.empty())
        return true;
    const Entry& last = entries_.back();
    return !last.hexMode() && dataSizeOf(last) == 0;
}

void LogStore::append(const QString& DateTime, const QByteArray& Title, TColor Color, bool HexMode,
                      const QByteArray& Data)
{
    // Everything that can throw happens before the entry is committed, and a failure leaves only
    // unreferenced storage behind (a heading, arena space), never a half-made entry.
    const quint32 heading = headings_.intern(DateTime, Title);
    const bool separator = !lastLineEmpty();

    Entry e{};
    e.firstLine = lineCount_;
    e.firstChar = textLength_;
    e.color = Color;
    bool inArena = true;
    bool addedLarge = false;
    if (Data.isEmpty()) {
        e.data = 0;
    } else if (Data.size() < kArenaLimit) {
        e.data = quint64(arena_.store(Data.constData(), Data.size())) |
                 (quint64(Data.size()) << kArenaSizeShift);
    } else {
        inArena = false;
        e.data = quint64(large_.size());
        large_.push_back(worthSharing(Data) ? Data : QByteArray(Data.constData(), Data.size()));
        addedLarge = true;
    }
    e.packed = (heading << 3) | (inArena ? 4u : 0u) | (HexMode ? 2u : 0u) | (separator ? 1u : 0u);

    try {
        entries_.push_back(e);
    } catch (...) {
        if (addedLarge)
            large_.pop_back();
        throw;
    }
    const EntryLayout layout = layoutOf(e);
    lineCount_ += layout.lineCount();
    textLength_ += layout.charCount();
    const qint64 bodyLength =
        HexMode ? (Data.isEmpty()
                       ? 0
                       : qMin<qint64>(kHexDumpFullLineLength, kHexDumpCharColumn + Data.size()))
                : Data.size();
    maxLineLength_ = std::max({maxLineLength_, layout.titleLength, bodyLength});
}

void LogStore::clear()
{
    entries_.clear();
    large_.clear();
    arena_.clear();
    headings_.clear();
    lineCount_ = 0;
    textLength_ = 0;
    maxLineLength_ = 0;
    ++generation_;
}

qsizetype LogStore::entryOfLine(LineIndex Line) const
{
    return entries_.upperBound(
               Line.value, [](qint64 v, const Entry& e) { return v < e.firstLine; },
               entries_.size()) -
           1;
}

qsizetype LogStore::entryOfChar(CharOffset Offset) const
{
    return entries_.upperBound(
               Offset.value, [](qint64 v, const Entry& e) { return v < e.firstChar; },
               entries_.size()) -
           1;
}

qint64 LogStore::lineLength(LineIndex Line) const
{
    if (Line.value < 0 || Line.value >= lineCount_)
        return 0;
    const Entry& e = entries_[entryOfLine(Line)];
    return layoutOf(e).lineLength(Line.value - e.firstLine);
}

CharOffset LogStore::lineStart(LineIndex Line) const
{
    if (Line.value >= lineCount_)
        return CharOffset(textLength_);
    if (Line.value <= 0)
        return CharOffset(0);
    const Entry& e = entries_[entryOfLine(Line)];
    return CharOffset(e.firstChar + layoutOf(e).lineStart(Line.value - e.firstLine));
}

TColor LogStore::lineColor(LineIndex Line) const
{
    if (Line.value < 0 || Line.value >= lineCount_)
        return 0;
    return entries_[entryOfLine(Line)].color;
}

LineIndex LogStore::lineAt(CharOffset Offset) const
{
    if (Offset.value >= textLength_)
        return LineIndex(lineCount_);
    if (Offset.value <= 0)
        return LineIndex(0);
    const Entry& e = entries_[entryOfChar(Offset)];
    return LineIndex(e.firstLine + layoutOf(e).lineAt(Offset.value - e.firstChar));
}

void LogStore::entryLineChars(const Entry& e, qint64 localLine, qint64 from, qint64 count,
                              QChar* out) const
{
    const EntryLayout layout = layoutOf(e);
    switch (layout.kind(localLine)) {
    case EntryLayout::Kind::Separator:
        return;
    case EntryLayout::Kind::Title: {
        // The title line is the date-time text, a blank and the title; a title byte below 32 is
        // shown as "." like data, so that a title can never break its line in two.
        const Heading& heading = headings_.at(e.heading());
        const QString& dateTime = heading.dateTime;
        const QByteArray& title = heading.title;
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
        DisplayChars(dataOf(e) + from, qsizetype(count), out);
        return;
    case EntryLayout::Kind::HexBody:
        break;
    }
    const qint64 offset = EntryLayout::hexLineDataOffset(localLine - layout.firstBodyLine());
    char buffer[kHexDumpBufferSize];
    HexDumpLine(dataOf(e), buffer, offset, layout.dataSize - offset);
    // The dump line holds no byte below 32, so the display mapping is the plain character set.
    DisplayChars(buffer + from, qsizetype(count), out);
}

void LogStore::lineChars(LineIndex Line, Column From, qint64 Count, QChar* Out) const
{
    if (Count <= 0)
        return;
    const Entry& e = entries_[entryOfLine(Line)];
    entryLineChars(e, Line.value - e.firstLine, From.value, Count, Out);
}

QString LogStore::line(LineIndex Line) const
{
    const qint64 length = lineLength(Line);
    QString result(qsizetype(length), Qt::Uninitialized);
    lineChars(Line, Column(0), length, result.data());
    return result;
}

QString LogStore::text(CharOffset From, CharOffset To) const
{
    From = std::clamp(From, CharOffset(0), CharOffset(textLength_));
    To = std::clamp(To, From, CharOffset(textLength_));
    QString result(qsizetype(To - From), Qt::Uninitialized);
    QChar* out = result.data();
    qint64 position = From.value;
    qsizetype entryIndex = position < textLength_ ? entryOfChar(From) : entryCount();
    while (position < To.value) {
        const Entry& e = entries_[entryIndex];
        const EntryLayout layout = layoutOf(e);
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
