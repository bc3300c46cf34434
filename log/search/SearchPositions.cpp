// The mapping between the text the view shows and the data the search reads: a data byte stands
// in one cell of its entry's body, in a text line at its own offset and in a dump line in the
// character column (and as a hex pair further left).

#include "LogSearch.h"
#include "LogStore.h"

#include <algorithm>

namespace {

bool joinsFor(const LogStore& store, const SearchQuery& query, qsizetype a, qsizetype b)
{
    return sameStream(store, a, b) &&
           (query.isHex() || store.entryEncoding(a) == store.entryEncoding(b));
}

// Puts up to Need bytes of the entries before Entry that continue into it in front of Window.
bool gatherBefore(const LogStore& store, const SearchQuery& query, qsizetype entry, qint64 need,
                  SearchWindow* window)
{
    for (qsizetype k = entry - 1; need > 0 && k >= 0 && joinsFor(store, query, k, k + 1); --k) {
        const qint64 size = searchedBytes(store, k);
        const qint64 take = std::min(need, size);
        SearchWindow piece;
        if (!store.readEntryData(k, size - take, take,
                                 piece.append(k, size - take, qsizetype(take))))
            return false;
        window->prepend(piece);
        need -= take;
    }
    return true;
}

bool gatherAfter(const LogStore& store, const SearchQuery& query, qsizetype entry, qint64 need,
                 SearchWindow* window)
{
    for (qsizetype k = entry + 1;
         need > 0 && k < store.entryCount() && joinsFor(store, query, k - 1, k); ++k) {
        const qint64 take = std::min(need, searchedBytes(store, k));
        if (!store.readEntryData(k, 0, take, window->append(k, 0, qsizetype(take))))
            return false;
        need -= take;
    }
    return true;
}

} // namespace

DataPosition LogSearch::positionOf(const LogStore& Store, CharOffset Offset)
{
    if (Offset >= Store.textLength())
        return DataPosition{Store.entryCount(), 0};
    const qsizetype e = Store.entryOfChar(std::max(Offset, CharOffset(0)));
    const EntryLayout layout = Store.entryLayout(e);
    const qint64 local = std::max(Offset, CharOffset(0)) - Store.entryFirstChar(e);
    const qint64 line = layout.lineAt(local);
    const qint64 column = local - layout.lineStart(line);
    switch (layout.kind(line)) {
    case EntryLayout::Kind::Separator:
    case EntryLayout::Kind::Title:
        return DataPosition{e, 0};
    case EntryLayout::Kind::TextBody:
        return DataPosition{e, std::clamp<qint64>(column, 0, layout.dataSize)};
    case EntryLayout::Kind::HexBody:
        break;
    }
    const qint64 base = EntryLayout::hexLineDataOffset(line - layout.firstBodyLine());
    const qint64 n = std::min<qint64>(kHexDumpBytesPerLine, layout.dataSize - base);
    return DataPosition{e, base + std::clamp<qint64>(column - kHexDumpCharColumn, 0, n)};
}

CharOffset LogSearch::charOf(const LogStore& Store, DataPosition Position, bool End)
{
    if (Position.entry >= Store.entryCount())
        return Store.textLength();
    const EntryLayout layout = Store.entryLayout(Position.entry);
    const CharOffset first = Store.entryFirstChar(Position.entry);
    if (!layout.hexMode)
        return first + layout.lineStart(layout.firstBodyLine()) + Position.offset;
    if (layout.dataSize == 0)
        return first + layout.lineStart(layout.titleLine());
    const qint64 byte = std::clamp<qint64>(Position.offset - (End ? 1 : 0), 0, layout.dataSize - 1);
    const qint64 line = layout.firstBodyLine() + byte / kHexDumpBytesPerLine;
    return first + layout.lineStart(line) + kHexDumpCharColumn + byte % kHexDumpBytesPerLine +
           (End ? 1 : 0);
}

void LogSearch::matchesIn(const LogStore& Store, const SearchQuery& Query, CharOffset From,
                          CharOffset To, std::vector<std::pair<CharOffset, CharOffset>>* Out)
{
    if (!Query.isValid() || From >= To || From >= Store.textLength())
        return;
    const qsizetype e = Store.entryOfChar(From);
    if (Store.entryKind(e) == EntryKind::Notice)
        return;
    const EntryLayout layout = Store.entryLayout(e);
    const CharOffset first = Store.entryFirstChar(e);
    const qint64 line = layout.lineAt(From - first);
    const EntryLayout::Kind kind = layout.kind(line);
    if (kind != EntryLayout::Kind::TextBody && kind != EntryLayout::Kind::HexBody)
        return;
    const CharOffset lineStart = first + layout.lineStart(line);
    qint64 d0 = 0;
    qint64 d1 = 0;
    if (kind == EntryLayout::Kind::TextBody) {
        d0 = std::clamp<qint64>(From - lineStart, 0, layout.dataSize);
        d1 = std::clamp<qint64>(To - lineStart, d0, layout.dataSize);
    } else {
        d0 = EntryLayout::hexLineDataOffset(line - layout.firstBodyLine());
        d1 = std::min<qint64>(d0 + kHexDumpBytesPerLine, layout.dataSize);
    }
    if (d0 >= d1)
        return;

    // The bytes in view and enough on either side, from the neighbouring entries of the stream
    // too, for every match that touches them.
    const qint64 keep = std::max<qint64>(0, Query.maxLength() - 1);
    const qint64 w0 = std::max<qint64>(0, d0 - keep);
    const qint64 w1 = std::min(layout.dataSize, d1 + keep);
    SearchWindow window;
    if (!gatherBefore(Store, Query, e, keep - (d0 - w0), &window) ||
        !Store.readEntryData(e, w0, w1 - w0, window.append(e, w0, qsizetype(w1 - w0))) ||
        !gatherAfter(Store, Query, e, keep - (w1 - d1), &window))
        return;

    const ByteMatcher& matcher = Query.matcher(Store.entryEncoding(e));
    const auto add = [&](CharOffset a, CharOffset b) {
        a = std::max(a, From);
        b = std::min(b, To);
        if (a < b)
            Out->emplace_back(a, b);
    };
    qsizetype length = 0;
    for (qsizetype at = matcher.findFirst(window.data(), window.size(), 0, window.size(), &length);
         at >= 0;
         at = matcher.findFirst(window.data(), window.size(), at + 1, window.size(), &length)) {
        // The part of the match that lies in this entry's bytes in view.
        qint64 a = -1;
        qint64 b = -1;
        for (qsizetype k = at; k < at + length; ++k) {
            const DataPosition p = window.locate(k);
            if (p.entry == e && p.offset >= d0 && p.offset < d1) {
                a = a < 0 ? p.offset : a;
                b = p.offset + 1;
            }
        }
        if (a < 0)
            continue;
        if (kind == EntryLayout::Kind::TextBody) {
            add(lineStart + a, lineStart + b);
        } else {
            add(lineStart + 5 + 3 * (a - d0), lineStart + 5 + 3 * (b - d0) - 1);
            add(lineStart + kHexDumpCharColumn + (a - d0),
                lineStart + kHexDumpCharColumn + (b - d0));
        }
    }
}
