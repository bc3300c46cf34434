#pragma once

#include "LogEntry.h"

#include <QByteArray>
#include <QStringEncoder>

#include <vector>

// The text of entries as Save log writes it, made from each entry as it is added rather than from
// the store: an empty line above the title when the text so far does not end with an empty line,
// the title line (the date-time text, a blank, the title), then the data as one text line or as
// dump lines, each line followed by a line break, all in UTF-8.
//
// The lines are made with the formatters the store uses for the view and Save (DisplayChars for the
// title, DecodeCells for the data in the entry's character set, HexDumpColumns for the dump), and
// the whole data of the entry is at hand, so no read of the disk and no window of context is
// needed. The dump is the hot path of a log in hex mode, which turns every byte of the traffic into
// more than four bytes of text: its lines are written straight into the output in UTF-8, the offset
// and hex columns by HexDumpColumns and the character column from a table of each byte's UTF-8
// cell in the entry's 8-bit set; in UTF-8 a line of bytes below 128 takes the same table and only
// a line with bytes of longer sequences is decoded by DecodeCells, with its context. Making each
// line in a buffer and encoding its characters through a QStringEncoder, as the text lines are,
// was rejected: the per-line calls cost four times the work of the line itself.
//
// Like a store, it remembers whether the text so far ends with an empty line: entries given to one
// EntryText in the order of the log make the text a store of the same entries saves.
class EntryText
{
public:
    // A text that continues one whose last line is empty (LastLineEmpty) or not, so that a long
    // run of entries can be made in slices, each by an EntryText of its own told how the text
    // before its slice ends (EndsWithEmptyLine of the entry before), and the texts joined in order.
    explicit EntryText(bool LastLineEmpty = true) : lastLineEmpty_(LastLineEmpty) {}

    // Whether the text ends with an empty line once Entry, stamped Stamp, is appended.
    static bool EndsWithEmptyLine(const LogEntry& Entry, const EntryStamp& Stamp);

    // Appends the lines of Entry, stamped with Stamp (the stamp as the log gave it; a notice is
    // shown as text whatever it says), to Out.
    void append(const LogEntry& Entry, const EntryStamp& Stamp, QByteArray& Out);

private:
    void appendChars(const QChar* chars, qsizetype count, QByteArray& out);
    void appendDump(const QByteArray& data, LogEncoding encoding, QByteArray& out);

    bool lastLineEmpty_ = true;
    std::vector<QChar> chars_;
    QStringEncoder encoder_{QStringEncoder::Utf8};
};
