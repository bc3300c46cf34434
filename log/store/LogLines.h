#pragma once

#include "EntryIndex.h"
#include "EntryLayout.h"
#include "TColor.h"
#include "TextPosition.h"

#include <QString>

// The text of the log as its readers walk it: entries in blocks, lines and character positions.
// The whole log (StoreLines) and the entries of one pair alone (FilteredLines) are both this, so
// that the row index, the painter, Copy and Save work on either without knowing which.
//
// Design. The readers called the store directly, and the filtered text has positions of its own
// that must be mapped to the store's on every call; an interface of virtual calls costs a few
// nanoseconds per row, which painting 60 rows and saving in pieces of 64 KiB never notice. The
// rejected alternatives: templates over the source (every reader compiled twice, and the view
// would have to switch types at run time anyway), and a filtered copy of the text (what the view
// must never do: the log is larger than memory).
//
// Entries are numbered within the text they belong to, and so are its index blocks
// (EntryIndex::kBlockEntries entries each but the last); positions below textLength() and lines
// below lineCount() are valid, and lineStart(lineCount()) is textLength().
class LogLines
{
public:
    virtual ~LogLines() = default;

    // Changes whenever text before the end changes (a clear, entries found above the first one).
    virtual quint64 generation() const = 0;
    virtual qsizetype entryCount() const = 0;
    virtual qsizetype indexBlockCount() const = 0;
    // The entries of index block B and their number, their first lines and characters in this
    // text; valid until the next call on this object.
    virtual const IndexedEntry* indexBlock(qsizetype B, int* Count) const = 0;
    virtual LineIndex indexBlockFirstLine(qsizetype B) const = 0;
    virtual CharOffset indexBlockFirstChar(qsizetype B) const = 0;
    virtual EntryLayout layoutOf(const EntryRecord& Record) const = 0;
    virtual LineIndex entryFirstLine(qsizetype I) const = 0;
    virtual EntryLayout entryLayout(qsizetype I) const = 0;
    virtual qsizetype entryOfLine(LineIndex Line) const = 0;

    virtual LineIndex lineCount() const = 0;
    virtual CharOffset textLength() const = 0;
    virtual qint64 maxLineLength() const = 0;
    virtual qint64 lineLength(LineIndex Line) const = 0;
    virtual CharOffset lineStart(LineIndex Line) const = 0;
    virtual TColor lineColor(LineIndex Line) const = 0;
    virtual LineIndex lineAt(CharOffset Offset) const = 0;
    virtual void lineChars(LineIndex Line, Column From, qint64 Count, QChar* Out) const = 0;
    virtual void prefetch(LineIndex Line, Column From, qint64 Count) const = 0;
    virtual QString text(CharOffset From, CharOffset To) const = 0;
    QString line(LineIndex Line) const
    {
        return text(lineStart(Line), lineStart(Line) + lineLength(Line));
    }
};
