#pragma once

#include <QByteArray>
#include <QList>

// The hex dump of a chunk: one line for every 16 bytes or part of 16, each with the offset of its
// first byte (low 16 bits, four uppercase hex digits), a blank, the bytes as hex pairs each
// followed by a separator ("-" after the eighth byte, a blank otherwise), blanks up to column 52,
// and from column 53 the bytes by PrintableChar. A line of n bytes is 53 + n characters long.

// The size of the line buffer that HexDumpLine writes: at most 69 characters and a NUL.
constexpr int kHexDumpBufferSize = 70;
// The number of bytes on a full dump line.
constexpr int kHexDumpBytesPerLine = 16;
// The column at which the character part of a dump line begins.
constexpr int kHexDumpCharColumn = 53;
// The length of a full dump line.
constexpr int kHexDumpFullLineLength = kHexDumpCharColumn + kHexDumpBytesPerLine;

// The number of dump lines of a chunk of Size bytes.
constexpr qint64 HexDumpLineCount(qint64 Size)
{
    return (Size + kHexDumpBytesPerLine - 1) / kHexDumpBytesPerLine;
}

// Writes the offset and hex columns of the dump line of the Count bytes (1 to 16) at Bytes, the
// first of which is at position Offset of its data, to Out: exactly kHexDumpCharColumn characters,
// blanks after the last pair included. Returns Out + kHexDumpCharColumn, where the character
// column begins; callers that show the characters in another form than PrintableChar (the text
// log in the entry's character set) write that column themselves.
char* HexDumpColumns(const char* Bytes, int Count, qint64 Offset, char* Out);

// Writes into Buffer (kHexDumpBufferSize bytes) the dump line of the bytes of Data that begin at
// position Offset, NUL-terminated. Count is the number of bytes from Offset to the end of Data, at
// least 1; the line holds min(Count, 16) bytes, which is the result. Only the offset column is
// reduced to 16 bits; the bytes shown are always those at the true position.
int HexDumpLine(const char* Data, char* Buffer, qint64 Offset, qint64 Count);
int HexDumpLine(const QByteArray& Data, char* Buffer, qint64 Offset, qint64 Count);

// Appends the dump lines of Data to List, in order, and returns List. An empty Data appends
// nothing.
QList<QByteArray>& HexDump(const QByteArray& Data, QList<QByteArray>& List);
