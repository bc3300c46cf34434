#pragma once

#include "LogLines.h"
#include "PairFilter.h"

#include <vector>

class LogStore;

// The entries of one pair alone as LogLines: the store's lines of the entries that the
// PairFilter has found, one after another, each entry as the store lays it out. Nothing is copied
// but one index block at a time: every call maps its line or position to the entry through the
// filter and reads the store for the rest. Within an entry, a line and a position are the store's
// less the entry's first ones, so the mapping costs a search over the filter's blocks and a walk
// within one.
class FilteredLines final : public LogLines
{
public:
    FilteredLines(const LogStore& Store, const PairFilter& Filter) : store_(Store), filter_(Filter)
    {
    }

    const PairFilter& filter() const { return filter_; }

    // The store's position for a position of this text, and the other way: the first position of
    // the pair's next entry when the store's position lies outside the pair's entries.
    CharOffset toStore(CharOffset Offset) const;
    CharOffset fromStore(CharOffset Offset) const;
    // The store's entry for a filtered one.
    qsizetype storeEntry(qsizetype I) const { return filter_.entryAt(I).entry; }

    quint64 generation() const override;
    qsizetype entryCount() const override { return filter_.entryCount(); }
    qsizetype indexBlockCount() const override;
    const IndexedEntry* indexBlock(qsizetype B, int* Count) const override;
    LineIndex indexBlockFirstLine(qsizetype B) const override;
    CharOffset indexBlockFirstChar(qsizetype B) const override;
    EntryLayout layoutOf(const EntryRecord& Record) const override;
    LineIndex entryFirstLine(qsizetype I) const override;
    EntryLayout entryLayout(qsizetype I) const override;
    qsizetype entryOfLine(LineIndex Line) const override;

    LineIndex lineCount() const override { return LineIndex(filter_.lineCount()); }
    CharOffset textLength() const override { return CharOffset(filter_.textLength()); }
    qint64 maxLineLength() const override { return filter_.maxLineLength(); }
    qint64 lineLength(LineIndex Line) const override;
    CharOffset lineStart(LineIndex Line) const override;
    TColor lineColor(LineIndex Line) const override;
    LineIndex lineAt(CharOffset Offset) const override;
    void lineChars(LineIndex Line, Column From, qint64 Count, QChar* Out) const override;
    void prefetch(LineIndex Line, Column From, qint64 Count) const override;
    QString text(CharOffset From, CharOffset To) const override;

private:
    // The store's line for a filtered line within the text.
    LineIndex storeLine(LineIndex Line) const;

    const LogStore& store_;
    const PairFilter& filter_;
    mutable std::vector<IndexedEntry> block_;
};
