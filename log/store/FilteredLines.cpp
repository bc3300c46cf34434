#include "FilteredLines.h"

#include "LogStore.h"

namespace {

constexpr int kBlock = EntryIndex::kBlockEntries;

} // namespace

quint64 FilteredLines::generation() const
{
    // Both grow and never go back, so their sum moves whenever either does.
    return store_.generation() + filter_.epoch();
}

qsizetype FilteredLines::indexBlockCount() const
{
    return (entryCount() + kBlock - 1) / kBlock;
}

const IndexedEntry* FilteredLines::indexBlock(qsizetype B, int* Count) const
{
    const qsizetype first = B * kBlock;
    const int n = int(std::min<qsizetype>(kBlock, entryCount() - first));
    block_.clear();
    PairFilter::Place place = filter_.entryAt(first);
    for (int k = 0; k < n; ++k) {
        if (k > 0)
            place = filter_.next(place);
        IndexedEntry e;
        e.record = store_.indexBlock(place.entry / kBlock, Count)[place.entry % kBlock].record;
        e.firstLine = place.firstLine;
        e.firstChar = place.firstChar;
        block_.push_back(e);
    }
    *Count = n;
    return block_.data();
}

LineIndex FilteredLines::indexBlockFirstLine(qsizetype B) const
{
    if (B * kBlock >= entryCount())
        return lineCount();
    return LineIndex(filter_.entryAt(B * kBlock).firstLine);
}

CharOffset FilteredLines::indexBlockFirstChar(qsizetype B) const
{
    if (B * kBlock >= entryCount())
        return textLength();
    return CharOffset(filter_.entryAt(B * kBlock).firstChar);
}

EntryLayout FilteredLines::layoutOf(const EntryRecord& Record) const
{
    return store_.layoutOf(Record);
}

LineIndex FilteredLines::entryFirstLine(qsizetype I) const
{
    return LineIndex(filter_.entryAt(I).firstLine);
}

EntryLayout FilteredLines::entryLayout(qsizetype I) const
{
    return store_.entryLayout(filter_.entryAt(I).entry);
}

qsizetype FilteredLines::entryOfLine(LineIndex Line) const
{
    return filter_.entryOfLine(Line.value).filtered;
}

LineIndex FilteredLines::storeLine(LineIndex Line) const
{
    const PairFilter::Place place = filter_.entryOfLine(Line.value);
    return store_.entryFirstLine(place.entry) + (Line.value - place.firstLine);
}

qint64 FilteredLines::lineLength(LineIndex Line) const
{
    if (Line.value < 0 || Line >= lineCount())
        return 0;
    return store_.lineLength(storeLine(Line));
}

CharOffset FilteredLines::lineStart(LineIndex Line) const
{
    if (Line >= lineCount())
        return textLength();
    if (Line.value <= 0)
        return CharOffset(0);
    const PairFilter::Place place = filter_.entryOfLine(Line.value);
    const LineIndex line = store_.entryFirstLine(place.entry) + (Line.value - place.firstLine);
    return CharOffset(place.firstChar) +
           (store_.lineStart(line) - store_.entryFirstChar(place.entry));
}

TColor FilteredLines::lineColor(LineIndex Line) const
{
    if (Line.value < 0 || Line >= lineCount())
        return 0;
    return store_.lineColor(storeLine(Line));
}

LineIndex FilteredLines::lineAt(CharOffset Offset) const
{
    if (Offset >= textLength())
        return lineCount();
    const PairFilter::Place place = filter_.entryOfChar(Offset.value);
    const CharOffset inStore =
        store_.entryFirstChar(place.entry) + (Offset.value - place.firstChar);
    return LineIndex(place.firstLine) +
           (store_.lineAt(inStore) - store_.entryFirstLine(place.entry));
}

void FilteredLines::lineChars(LineIndex Line, Column From, qint64 Count, QChar* Out) const
{
    store_.lineChars(storeLine(Line), From, Count, Out);
}

void FilteredLines::prefetch(LineIndex Line, Column From, qint64 Count) const
{
    if (Line.value >= 0 && Line < lineCount())
        store_.prefetch(storeLine(Line), From, Count);
}

CharOffset FilteredLines::toStore(CharOffset Offset) const
{
    if (entryCount() == 0)
        return store_.textLength();
    if (Offset >= textLength()) {
        const qsizetype last = storeEntry(entryCount() - 1);
        const EntryLayout layout = store_.entryLayout(last);
        return store_.entryFirstChar(last) + layout.charCount();
    }
    const PairFilter::Place place = filter_.entryOfChar(std::max<qint64>(0, Offset.value));
    return store_.entryFirstChar(place.entry) + (Offset.value - place.firstChar);
}

CharOffset FilteredLines::fromStore(CharOffset Offset) const
{
    if (Offset >= store_.textLength())
        return textLength();
    const qsizetype entry = store_.entryOfChar(Offset);
    const qsizetype filtered = filter_.filteredAtOrAfter(entry);
    if (filtered >= entryCount())
        return textLength();
    const PairFilter::Place place = filter_.entryAt(filtered);
    if (place.entry != entry)
        return CharOffset(place.firstChar);
    return CharOffset(place.firstChar) + (Offset - store_.entryFirstChar(entry));
}

QString FilteredLines::text(CharOffset From, CharOffset To) const
{
    From = std::max(From, CharOffset(0));
    To = std::min(To, textLength());
    QString result;
    if (From >= To)
        return result;
    result.reserve(qsizetype(To - From));
    PairFilter::Place place = filter_.entryOfChar(From.value);
    for (;;) {
        const EntryLayout layout = store_.entryLayout(place.entry);
        const qint64 entryEnd = place.firstChar + layout.charCount();
        const qint64 from = std::max(From.value, place.firstChar) - place.firstChar;
        const qint64 to = std::min(To.value, entryEnd) - place.firstChar;
        const CharOffset base = store_.entryFirstChar(place.entry);
        result += store_.text(base + from, base + to);
        if (entryEnd >= To.value)
            break;
        place = filter_.next(place);
    }
    return result;
}
