#pragma once

#include <QByteArray>
#include <QChar>

// The display form of a byte: "." for a byte below 32, the byte itself otherwise.
inline char PrintableChar(char b)
{
    return static_cast<unsigned char>(b) < 32 ? '.' : b;
}

// A byte string of the same length as Data whose i-th byte is PrintableChar of Data's i-th byte.
// Nothing is cut: a NUL becomes "." like every other control byte.
QByteArray PrintableText(const QByteArray& Data);

// The character that the view shows for a byte. Bytes 128 to 255 are read as Windows-1252, the
// 8-bit character set in which the relay's peers usually speak, and its five unassigned bytes as
// their Latin-1 code points, so that every byte is exactly one character cell.
QChar ByteToChar(unsigned char b);

// The character shown for a byte of a title or of a Windows-1252 entry: ByteToChar of
// PrintableChar, except that DEL and the five unassigned bytes, which stand for C1 controls, show
// as a mark (CellMark::kFormat).
QChar DisplayChar(unsigned char b);

// Writes DisplayChar of each of the Count bytes at Bytes into Out.
void DisplayChars(const char* Bytes, qsizetype Count, QChar* Out);
