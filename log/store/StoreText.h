#pragma once

#include "EntryIndex.h"
#include "EntryLayout.h"
#include "HeadingPool.h"
#include "PublishedTotals.h"
#include "ReadCache.h"
#include "SpillStream.h"
#include "TColor.h"
#include "TextPosition.h"

#include <QChar>
#include <QString>

#include <functional>
#include <vector>

// The text of the log as the store's reader sees it: its lines, their positions and their
// characters, made on demand from the entries' records, headings and bytes.
//
// Design. Nothing of the text is kept: a line is found through the index (the entry that holds
// it, through the index's block summaries, then the entry's layout), and its
// characters are made straight into the caller's array, column range by column range, from the
// heading for the title line and from the bytes for the body, read through a fixed page cache
// (ReadCache) or, while not yet written, from the data stream's staging buffers. A long text body
// is read in pieces of a fixed size with the few bytes of context its character set needs on
// either side, so copying an entry of gigabytes never holds its bytes twice, and a screen of a
// long line reads only the columns it shows. The rejected alternative, making a QString of a
// whole line and cutting the visible columns from it, costs an allocation per painted row and the
// whole of a long line for a screen's width of it.
//
// Threads. All of it belongs to the store's reader's thread, and reads only below the totals that
// reader goes by (PublishedTotals::visible()); the cache and the read buffer are that thread's, so
// no lock guards them.
class StoreText
{
public:
    // The parts of the store the text is made from; all of them outlive it.
    StoreText(const EntryIndex& Index, const HeadingPool& Headings, const SpillStream& Data,
              const StoreTotals& Visible);
    StoreText(const StoreText&) = delete;
    StoreText& operator=(const StoreText&) = delete;

    // The lines of the entry Record describes; for the appending side too, which measures each
    // entry as it comes.
    EntryLayout layoutOf(const EntryRecord& Record) const
    {
        return EntryLayout{Record.separator(), Record.hexMode(),
                           headings_.at(Record.heading()).length, Record.dataSize()};
    }
    // Reads Count bytes of the data of the entry Record describes, from its byte From, into Out;
    // false when the log file could not be read (Out then holds zeros).
    bool readData(const EntryRecord& Record, qint64 From, qint64 Count, char* Out) const;

    qint64 lineLength(LineIndex Line) const;
    CharOffset lineStart(LineIndex Line) const;
    TColor lineColor(LineIndex Line) const;
    LineIndex lineAt(CharOffset Offset) const;
    void lineChars(LineIndex Line, Column From, qint64 Count, QChar* Out) const;
    QString line(LineIndex Line) const;
    void prefetch(LineIndex Line, Column From, qint64 Count) const;
    QString text(CharOffset From, CharOffset To) const;

    void setReadProbe(std::function<void()> Probe) { readProbe_ = std::move(Probe); }
    // Empties the page cache, so that the next reads come from the spill file.
    void dropCache() { cache_.clear(); }
    // The reader's share of a clear: the cache and the read buffer let go.
    void clear();

private:
    qsizetype entryOfLine(LineIndex Line) const { return index_.entryOfLine(Line.value); }
    qsizetype entryOfChar(CharOffset Offset) const { return index_.entryOfChar(Offset.value); }
    void decodeData(const EntryRecord& r, qint64 from, qint64 count, QChar* out) const;
    void entryLineChars(const IndexedEntry& e, qint64 localLine, qint64 from, qint64 count,
                        QChar* out) const;

    const EntryIndex& index_;
    const HeadingPool& headings_;
    const SpillStream& data_;
    const StoreTotals& visible_;
    ReadCache cache_;
    std::function<void()> readProbe_;
    mutable std::vector<char> readBuffer_;
};
