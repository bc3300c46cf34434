#pragma once

#include "ByteArena.h"
#include "EntryLayout.h"
#include "StringPool.h"
#include "TColor.h"
#include "TextPosition.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <vector>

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
// Design. Each entry keeps its date-time text and title as numbers into interning pools, its
// colour, the display mode it was added in, its data, and the cumulative line number and 64-bit
// character offset of its first line. The text lines (title, text body, dump lines) are never
// stored expanded: they are made from the bytes when painted or copied, so a hex dump costs
// nothing until it is seen, adding is O(1) in the data size, and an entry renders the same forever
// because its mode was recorded. Line -> entry and offset -> entry are binary searches over the
// cumulative numbers, and within an entry everything is arithmetic (EntryLayout). Data of 4 KiB or
// more shares the caller's implicitly shared QByteArray, so a large chunk costs no copy; smaller
// data is copied into a ByteArena so that a million tiny chunks do not each pay a heap block. The
// rejected alternative, a list of expanded line strings as a text control keeps, multiplies the
// memory of a hex dump by more than four and makes every entry cost time in its size.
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
    TColor entryColor(qsizetype I) const { return entries_[size_t(I)].color; }
    LineIndex entryFirstLine(qsizetype I) const { return LineIndex(entries_[size_t(I)].firstLine); }
    CharOffset entryFirstChar(qsizetype I) const
    {
        return CharOffset(entries_[size_t(I)].firstChar);
    }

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
    struct Entry
    {
        qint64 firstLine;
        qint64 firstChar;
        qint64 dataHandle; // an arena handle, or an index into large_
        qint64 dataSize;
        quint32 dateTime;
        quint32 title;
        qint64 titleLength;
        TColor color;
        bool separator;
        bool hexMode;
        bool inArena;
    };

    const char* dataOf(const Entry& e) const;
    EntryLayout layoutOf(const Entry& e) const;
    void entryLineChars(const Entry& e, qint64 localLine, qint64 from, qint64 count,
                        QChar* out) const;

    std::vector<Entry> entries_;
    QList<QByteArray> large_;
    ByteArena arena_;
    StringPool<QString> dateTimes_;
    StringPool<QByteArray> titles_;
    qint64 lineCount_ = 0;
    qint64 textLength_ = 0;
    qint64 maxLineLength_ = 0;
    quint64 generation_ = 0;
};
