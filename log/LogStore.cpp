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

LogEntry LogStore::entry(qsizetype I) const
{
    const Entry& e = entries_[size_t(I)];
    LogEntry result;
    result.dateTime = dateTimes_.at(e.dateTime);
    result.title = titles_.at(e.title);
    result.color = e.color;
    result.data =
        e.inArena ? QByteArray(dataOf(e), qsizetype(e.dataSize)) : large_.at(e.dataHandle);
    result.hexMode = e.hexMode;
    result.separator = e.separator;
    return result;
}

QByteArrayView LogStore::entryData(qsizetype I) const
{
    const Entry& e = entries_[size_t(I)];
    return QByteArrayView(dataOf(e), qsizetype(e.dataSize));
}

EntryLayout LogStore::entryLayout(qsizetype I) const
{
    return layoutOf(entries_[size_t(I)]);
}

const char* LogStore::dataOf(const Entry& e) const
{
    if (e.dataSize == 0)
        return "";
    return e.inArena ? arena_.at(e.dataHandle) : large_.at(e.dataHandle).constData();
}

EntryLayout LogStore::layoutOf(const Entry& e) const
{
    return EntryLayout{e.separator, e.hexMode, e.titleLength, e.dataSize};
}

bool LogStore::lastLineEmpty() const
{
    if (entries_.empty())
        return true;
    const Entry& last = entries_.back();
    return !last.hexMode && last.dataSize == 0;
}

void LogStore::append(const QString& DateTime, const QByteArray& Title, TColor Color, bool HexMode,
                      const QByteArray& Data)
{
    // Everything that can throw happens before the entry is committed, and a failure leaves only
    // unreferenced storage behind (a pool value, arena space), never a half-made entry.
    if (entries_.size() == entries_.capacity())
        entries_.reserve(std::max<size_t>(64, entries_.capacity() * 2));

    Entry e{};
    e.firstLine = lineCount_;
    e.firstChar = textLength_;
    e.dataSize = Data.size();
    e.color = Color;
    e.separator = !lastLineEmpty();
    e.hexMode = HexMode;
    e.titleLength = DateTime.size() + 1 + Title.size();

    bool addedLarge = false;
    if (Data.isEmpty()) {
        e.inArena = true;
        e.dataHandle = 0;
    } else if (Data.size() < kArenaLimit) {
        e.inArena = true;
        e.dataHandle = arena_.store(Data.constData(), Data.size());
    } else {
        e.inArena = false;
        e.dataHandle = large_.size();
        large_.append(worthSharing(Data) ? Data : QByteArray(Data.constData(), Data.size()));
        addedLarge = true;
    }
    try {
        e.dateTime = dateTimes_.intern(DateTime);
        e.title = titles_.intern(Title);
    } catch (...) {
        if (addedLarge)
            large_.removeLast();
        throw;
    }

    const EntryLayout layout = layoutOf(e);
    entries_.push_back(e);
    lineCount_ += layout.lineCount();
    textLength_ += layout.charCount();
    const qint64 bodyLength =
        HexMode ? (Data.isEmpty()
                       ? 0
                       : qMin<qint64>(kHexDumpFullLineLength, kHexDumpCharColumn + Data.size()))
                : Data.size();
    maxLineLength_ = std::max({maxLineLength_, e.titleLength, bodyLength});
}

void LogStore::clear()
{
    entries_.clear();
    entries_.shrink_to_fit();
    large_.clear();
    large_.squeeze();
    arena_.clear();
    dateTimes_.clear();
    titles_.clear();
    lineCount_ = 0;
    textLength_ = 0;
    maxLineLength_ = 0;
    ++generation_;
}

qsizetype LogStore::entryOfLine(LineIndex Line) const
{
    const auto it = std::upper_bound(entries_.begin(), entries_.end(), Line.value,
                                     [](qint64 v, const Entry& e) { return v < e.firstLine; });
    return qsizetype(it - entries_.begin()) - 1;
}

qsizetype LogStore::entryOfChar(CharOffset Offset) const
{
    const auto it = std::upper_bound(entries_.begin(), entries_.end(), Offset.value,
                                     [](qint64 v, const Entry& e) { return v < e.firstChar; });
    return qsizetype(it - entries_.begin()) - 1;
}

qint64 LogStore::lineLength(LineIndex Line) const
{
    if (Line.value < 0 || Line.value >= lineCount_)
        return 0;
    const Entry& e = entries_[size_t(entryOfLine(Line))];
    return layoutOf(e).lineLength(Line.value - e.firstLine);
}

CharOffset LogStore::lineStart(LineIndex Line) const
{
    if (Line.value >= lineCount_)
        return CharOffset(textLength_);
    if (Line.value <= 0)
        return CharOffset(0);
    const Entry& e = entries_[size_t(entryOfLine(Line))];
    return CharOffset(e.firstChar + layoutOf(e).lineStart(Line.value - e.firstLine));
}

TColor LogStore::lineColor(LineIndex Line) const
{
    if (Line.value < 0 || Line.value >= lineCount_)
        return 0;
    return entries_[size_t(entryOfLine(Line))].color;
}

LineIndex LogStore::lineAt(CharOffset Offset) const
{
    if (Offset.value >= textLength_)
        return LineIndex(lineCount_);
    if (Offset.value <= 0)
        return LineIndex(0);
    const Entry& e = entries_[size_t(entryOfChar(Offset))];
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
        const QString& dateTime = dateTimes_.at(e.dateTime);
        const QByteArray& title = titles_.at(e.title);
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
    HexDumpLine(dataOf(e), buffer, offset, e.dataSize - offset);
    // The dump line holds no byte below 32, so the display mapping is the plain character set.
    DisplayChars(buffer + from, qsizetype(count), out);
}

void LogStore::lineChars(LineIndex Line, Column From, qint64 Count, QChar* Out) const
{
    if (Count <= 0)
        return;
    const Entry& e = entries_[size_t(entryOfLine(Line))];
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
        const Entry& e = entries_[size_t(entryIndex)];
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
