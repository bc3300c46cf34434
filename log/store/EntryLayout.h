#pragma once

#include "HexDump.h"

#include <QtGlobal>

// The lines of one log entry, computed from four numbers instead of being stored: an optional
// separator (an empty line), the title line, and the body. A text-mode body is exactly one line
// as long as the data; a hex-mode body is one dump line per 16 bytes or part of 16 and nothing
// for empty data. Every line is followed by one line-break character in the text.
//
// Local line numbers and character offsets count from the entry's first line.
struct EntryLayout
{
    enum class Kind
    {
        Separator,
        Title,
        TextBody,
        HexBody
    };

    bool separator = false;
    bool hexMode = false;
    qint64 titleLength = 0;
    qint64 dataSize = 0;

    qint64 bodyLineCount() const { return hexMode ? HexDumpLineCount(dataSize) : 1; }
    qint64 titleLine() const { return separator ? 1 : 0; }
    qint64 firstBodyLine() const { return titleLine() + 1; }
    qint64 lineCount() const { return firstBodyLine() + bodyLineCount(); }

    // Every character of the entry, line breaks included. A dump line of k bytes takes 53 + k
    // characters and one break, so the hex body takes 54 per line plus one per byte.
    qint64 charCount() const
    {
        const qint64 body = hexMode
                                ? (kHexDumpCharColumn + 1) * HexDumpLineCount(dataSize) + dataSize
                                : dataSize + 1;
        return (separator ? 1 : 0) + titleLength + 1 + body;
    }

    Kind kind(qint64 line) const
    {
        if (line < titleLine())
            return Kind::Separator;
        if (line == titleLine())
            return Kind::Title;
        return hexMode ? Kind::HexBody : Kind::TextBody;
    }

    // For a hex body line, the index of its first data byte.
    static qint64 hexLineDataOffset(qint64 bodyLine) { return bodyLine * kHexDumpBytesPerLine; }

    qint64 lineLength(qint64 line) const
    {
        switch (kind(line)) {
        case Kind::Separator:
            return 0;
        case Kind::Title:
            return titleLength;
        case Kind::TextBody:
            return dataSize;
        case Kind::HexBody:
            break;
        }
        const qint64 offset = hexLineDataOffset(line - firstBodyLine());
        return kHexDumpCharColumn + qMin<qint64>(kHexDumpBytesPerLine, dataSize - offset);
    }

    qint64 lineStart(qint64 line) const
    {
        const qint64 sep = separator ? 1 : 0;
        if (line <= titleLine())
            return line == 0 ? 0 : sep;
        return sep + titleLength + 1 + (line - firstBodyLine()) * (kHexDumpFullLineLength + 1);
    }

    // The line that holds the local character offset Offset; a line's break belongs to it.
    qint64 lineAt(qint64 offset) const
    {
        const qint64 sep = separator ? 1 : 0;
        if (offset < sep)
            return 0;
        const qint64 bodyStart = sep + titleLength + 1;
        if (offset < bodyStart)
            return titleLine();
        if (!hexMode)
            return firstBodyLine();
        const qint64 bodyLine = (offset - bodyStart) / (kHexDumpFullLineLength + 1);
        return firstBodyLine() + qMin(bodyLine, bodyLineCount() - 1);
    }
};
