#pragma once

#include <QtGlobal>

// The 8-bit character sets that both programs read traffic in, one table each, shared by the log
// and the transcript so that a byte always means the same character in both.
//
// Design. A byte that the character set leaves undefined has no character (kNoCharacter), and
// each program shows it as a mark; the tables agree with the system's converter byte for byte,
// which a test checks for all 256 bytes of each set. Mapping an undefined byte to its Latin-1
// code point, as a permissive decoder does, was rejected: it makes a C1 control out of a byte
// that stands for nothing, and two copies of the tables had already come to disagree on such a
// byte. The tables are compiled in rather than taken from a conversion library at run time, so
// the mapping is the same on every machine.

enum class CodePage : quint8
{
    Windows1252,
    Windows1251,
    Koi8R,
    Latin1,
};

// What a byte that its set leaves undefined maps to: U+FFFF, which is no character in Unicode.
constexpr char16_t kNoCharacter = 0xFFFF;

// The character of Byte in Page, kNoCharacter when the set has none for it. Bytes below 0x80 are
// ASCII in every set.
char16_t CodePageCharacter(CodePage Page, unsigned char Byte);

// The byte that Page has for Character, or -1 when it has none.
int CodePageByte(CodePage Page, char32_t Character);
