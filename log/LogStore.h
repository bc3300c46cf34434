#pragma once

#include "ByteArena.h"
#include "EntryLayout.h"
#include "HeadingPool.h"
#include "SegmentedVector.h"
#include "TColor.h"
#include "TextPosition.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// One entry as a reader sees it.
struct LogEntry
{
    QString dateTime;       // the date-time text at the start of the title line
    QByteArray title;       // the title as given (EntryTitle)
    TColor color = 0;       // the colour of all of the entry's lines
    QByteArray data;        // the data bytes exactly as given
    bool hexMode = false;   // whether the entry was added in hex-dump mode
    bool separator = false; // whether an empty line stands above the title line
};

// The content of the log window: every entry once, compactly, and the line structure of the text
// the view shows, computed on demand.
//
// Design. Each entry keeps a 32-byte record: the cumulative line number and 64-bit character offset
// of its first line, a reference to its data, its colour, and one word that packs the number of
// its interned heading (date-time text and title) with its separator and display-mode flags. The
// text lines (title, text body, dump lines) are never stored expanded: they are made from the bytes
// when painted or copied, so a hex dump costs nothing until it is seen, adding is O(1) in the data
// size, and an entry renders the same forever because its mode was recorded. Line -> entry and
// offset -> entry are binary searches over the cumulative numbers, and within an entry everything
// is arithmetic (EntryLayout). Data of 4 KiB or more shares the caller's implicitly shared
// QByteArray, so a large chunk costs no copy; smaller data is copied into a ByteArena so that a
// million tiny chunks do not each pay a heap block. The rejected alternative, a list of expanded
// line strings as a text control keeps, multiplies the memory of a hex dump by more than four and
// makes every entry cost time in its size.
//
// The records, like every other per-entry array, live in a SegmentedVector, so that growth never
// copies the records already stored: a std::vector would stall on a copy of the whole log each
// time its size doubles.
//
// Every line is followed by one line break in the text: the text length counts it, and text()
// writes it as "\n". A position equal to textLength() is the end of the text.
class LogStore
{
public:
    static constexpr qsizetype kArenaLimit = 4096;

    qsizetype entryCount() const { return qsizetype(entries_.size()); }
    // Entry I, 0 <= I < entryCount(). The data is shared with the store where it was large and a
    // copy otherwise; entryData() reads it without a copy.
    LogEntry entry(qsizetype I) const;
    QByteArrayView entryData(qsizetype I) const;
    EntryLayout entryLayout(qsizetype I) const;
    TColor entryColor(qsizetype I) const { return entries_[I].color; }
    LineIndex entryFirstLine(qsizetype I) const { return LineIndex(entries_[I].firstLine); }
    CharOffset entryFirstChar(qsizetype I) const { return CharOffset(entries_[I].firstChar); }

    // Adds one entry, with a separator above it when the store is not empty and its last line is
    // not empty. Strong guarantee: when it throws (std::bad_alloc), the store is as before.
    void append(const QString& DateTime, const QByteArray& Title, TColor Color, bool HexMode,
                const QByteArray& Data);
    void clear();
    // Grows by one on every clear(), so that derived indexes can tell a refilled store apart.
    quint64 generation() const { return generation_; }

    LineIndex lineCount() const { return LineIndex(lineCount_); }
    CharOffset textLength() const { return CharOffset(textLength_); }
    qint64 maxLineLength() const { return maxLineLength_; }
    // Whether the last line of the text is empty (true for an empty store).
    bool lastLineEmpty() const;

    // The entry that holds line Line, 0 <= Line < lineCount().
    qsizetype entryOfLine(LineIndex Line) const;
    // The entry that holds position Offset, 0 <= Offset < textLength().
    qsizetype entryOfChar(CharOffset Offset) const;

    qint64 lineLength(LineIndex Line) const;
    CharOffset lineStart(LineIndex Line) const;
    TColor lineColor(LineIndex Line) const;
    // The line that holds Offset (its break included); textLength() maps to lineCount().
    LineIndex lineAt(CharOffset Offset) const;
    // Writes the Count characters from column From of line Line into Out; the range must lie
    // inside the line.
    void lineChars(LineIndex Line, Column From, qint64 Count, QChar* Out) const;
    QString line(LineIndex Line) const;
    // The text from From to To, with "\n" after every line.
    QString text(CharOffset From, CharOffset To) const;

private:
    // The data reference is either an arena handle with the data size in its top bits (data
    // shorter than kArenaLimit) or an index into large_, which knows the size.
    struct Entry
    {
        qint64 firstLine;
        qint64 firstChar;
        quint64 data;
        TColor color;
        quint32 packed; // heading number << 3 | inArena << 2 | hexMode << 1 | separator

        bool separator() const { return packed & 1; }
        bool hexMode() const { return packed & 2; }
        bool inArena() const { return packed & 4; }
        quint32 heading() const { return packed >> 3; }
    };
    static_assert(sizeof(Entry) == 32, "the entry record is the log's per-entry cost");
    static constexpr int kArenaSizeShift = 52;

    qint64 dataSizeOf(const Entry& e) const;
    const char* dataOf(const Entry& e) const;
    EntryLayout layoutOf(const Entry& e) const;
    void entryLineChars(const Entry& e, qint64 localLine, qint64 from, qint64 count,
                        QChar* out) const;

    SegmentedVector<Entry> entries_;
    SegmentedVector<QByteArray> large_;
    ByteArena arena_;
    HeadingPool headings_;
    qint64 lineCount_ = 0;
    qint64 textLength_ = 0;
    qint64 maxLineLength_ = 0;
    quint64 generation_ = 0;
};
