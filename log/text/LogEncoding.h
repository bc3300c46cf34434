#pragma once

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>

#include <vector>

// How the log shows an entry's bytes in a character set, one cell per byte.
//
// Design. Every set gives each byte exactly one cell, in text lines and in the character column
// of dump lines, so that offsets, the caret, the selection and Find all stay byte positions and a
// line is as long as its data. A UTF-8 character stands in the cell of its first byte and each of
// its continuation bytes shows a mark; a byte of no valid sequence, a character that one 16-bit
// cell cannot hold and a character that would hide, reorder or break the text around it show
// marks of their own (CellMark). Showing a character of several bytes in one cell was rejected:
// cells would no longer be bytes, and every position of the view, the selection and the search
// would need a map between the two.
//
// An entry keeps its set in its record, taken from the window's choice when it is added, so a
// line never changes once it is shown; titles are the program's own text and always shown as
// Windows-1252. The 8-bit sets decode through one table each, made once. UTF-8 decodes a range
// from at most kEncodingContext bytes before it, which is enough for its cells to come out as they
// do in the whole data, since a sequence is at most four bytes long.

// The character sets in which the log can show an entry's bytes. The number of each is what an
// entry record keeps, so the values must never change; Windows-1252 is 0, the default.
enum class LogEncoding : quint8
{
    Windows1252 = 0,
    Windows1251 = 1,
    Koi8R = 2,
    Latin1 = 3,
    Utf8 = 4,
};

// In menu order, the default first.
QList<LogEncoding> AllLogEncodings();
// "Windows-1252", "Windows-1251", "KOI8-R", "ISO-8859-1", "UTF-8".
QString LogEncodingName(LogEncoding Encoding);
// The encoding with number Value, Windows-1252 for a number that names none.
LogEncoding LogEncodingFromValue(unsigned Value);

// The marks that stand in a cell instead of a character. Each is a character of its own, so that
// Copy gives the same text as the view shows.
namespace CellMark {
// The cell of a UTF-8 continuation byte, whose character stands in the cell of the first byte.
constexpr char16_t kContinuation = 0x00B7;
// A byte that is no part of a valid UTF-8 sequence.
constexpr char16_t kInvalid = 0xFFFD;
// A character that IsSafeCharacter refuses (a C1 control or DEL, an invisible format or
// bidirectional-control character, a line or paragraph separator) and a byte that its code page
// leaves undefined: it must not reorder, hide or break what the log shows, so it is shown instead
// of applied. The soft hyphen is no such character and stands as itself.
constexpr char16_t kFormat = 0x25CA;
// A character beyond U+FFFF, which one cell of 16 bits cannot hold.
constexpr char16_t kWide = 0x25A1;
} // namespace CellMark

// The form in which a decoded character stands in its cell: "." for a control character below 32,
// the format mark for a character that IsSafeCharacter refuses, the character itself otherwise.
QChar CellChar(char32_t CodePoint);

// Writes the cells of the bytes [From, From + Count) of Bytes[0, Size) into Out, one per byte.
// The result of a byte may depend on its neighbours (in UTF-8 a sequence is up to four bytes),
// so Bytes must hold at least kEncodingContext bytes before From and after From + Count, or reach
// the start or the end of the data whose bytes they are.
constexpr qsizetype kEncodingContext = 3;
void DecodeCells(LogEncoding Encoding, const char* Bytes, qsizetype Size, qsizetype From,
                 qsizetype Count, QChar* Out);

// The byte that an 8-bit encoding has for Character, or -1 when it has none. Not for UTF-8.
int EncodeChar(LogEncoding Encoding, char32_t Character);

// Typed text as the byte sequences that match it in an encoding: one unit per character, each
// with the encoded forms that count as that character (only the character itself with MatchCase,
// its lower- and upper-case forms too without). Empty when some character cannot be written in
// the encoding at all, since then no bytes of that encoding can match the text.
using SearchUnits = std::vector<std::vector<QByteArray>>;
SearchUnits EncodeSearchText(LogEncoding Encoding, const QString& Text, bool MatchCase);
