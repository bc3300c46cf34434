#pragma once

#include "LogLines.h"
#include "LogStore.h"

// The whole log as LogLines: every call goes to the store as it stands. It converts from a store
// on purpose, so that a reader given the store (a test, a benchmark) is given its whole text.
class StoreLines final : public LogLines
{
public:
    StoreLines(const LogStore& Store) : store_(Store) {} // NOLINT(google-explicit-constructor)

    const LogStore& store() const { return store_; }

    quint64 generation() const override { return store_.generation(); }
    qsizetype entryCount() const override { return store_.entryCount(); }
    qsizetype indexBlockCount() const override { return store_.indexBlockCount(); }
    const IndexedEntry* indexBlock(qsizetype B, int* Count) const override
    {
        return store_.indexBlock(B, Count);
    }
    LineIndex indexBlockFirstLine(qsizetype B) const override
    {
        return store_.indexBlockFirstLine(B);
    }
    CharOffset indexBlockFirstChar(qsizetype B) const override
    {
        return store_.indexBlockFirstChar(B);
    }
    EntryLayout layoutOf(const EntryRecord& Record) const override
    {
        return store_.layoutOf(Record);
    }
    LineIndex entryFirstLine(qsizetype I) const override { return store_.entryFirstLine(I); }
    EntryLayout entryLayout(qsizetype I) const override { return store_.entryLayout(I); }
    qsizetype entryOfLine(LineIndex Line) const override { return store_.entryOfLine(Line); }

    LineIndex lineCount() const override { return store_.lineCount(); }
    CharOffset textLength() const override { return store_.textLength(); }
    qint64 maxLineLength() const override { return store_.maxLineLength(); }
    qint64 lineLength(LineIndex Line) const override { return store_.lineLength(Line); }
    CharOffset lineStart(LineIndex Line) const override { return store_.lineStart(Line); }
    TColor lineColor(LineIndex Line) const override { return store_.lineColor(Line); }
    LineIndex lineAt(CharOffset Offset) const override { return store_.lineAt(Offset); }
    void lineChars(LineIndex Line, Column From, qint64 Count, QChar* Out) const override
    {
        store_.lineChars(Line, From, Count, Out);
    }
    void prefetch(LineIndex Line, Column From, qint64 Count) const override
    {
        store_.prefetch(Line, From, Count);
    }
    QString text(CharOffset From, CharOffset To) const override { return store_.text(From, To); }

private:
    const LogStore& store_;
};
