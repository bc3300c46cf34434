#pragma once

#include "TextCharset.h"
#include "Utf8Sequence.h"

#include <QByteArrayView>
#include <QString>

// How the transcript shows bytes: pure functions from bytes to shown units, with no widget.
//
// Every unit is one character or one visible mark, so nothing the server sent is dropped or
// merged and distinct bytes always show differently:
// - a valid character of the chosen set shows as itself;
// - a byte that the set cannot decode (an invalid UTF-8 byte, a byte the code page leaves
//   undefined) and a C0 control or DEL show as "\xNN", painted in the mark colour; every byte of
//   an ill-formed sequence gets its own mark. Controls and invalid bytes cannot meet on one value
//   (one lies below 0x80, the other above), so a mark names its byte alone. The control pictures
//   of U+2400 were rejected: most fixed-pitch fonts lack them, and every control would then show
//   as the same empty box;
// - characters that a text view would apply or hide rather than show, that is C1 controls,
//   format characters (bidirectional controls, zero-width characters, the byte order mark),
//   line and paragraph separators and every space other than U+0020, show as "<U+XXXX>" in the
//   mark colour (IsSafeCharacter holds the rule both programs share). They are never applied, so
//   a U+202E cannot reverse the text. The soft hyphen shows, copies and saves as itself.
// The line structure (LF, CR LF) is the store's business; here a CR or LF is a control like the
// others.
struct ShownUnit
{
    enum class Kind : quint8
    {
        Plain,
        ByteMark,
        CodeMark
    };
    Kind kind = Kind::Plain;
    // The character for Plain, the byte for ByteMark, the code point for CodeMark.
    char32_t code = 0;

    bool isMark() const { return kind != Kind::Plain; }
};

// The grid cells the unit takes: 1 for a character or picture, the length of its text for a mark.
inline int shownWidth(const ShownUnit& unit)
{
    if (unit.kind == ShownUnit::Kind::Plain)
        return 1;
    if (unit.kind == ShownUnit::Kind::ByteMark)
        return 4;
    // "<U+" and ">" around four to six hex digits.
    return unit.code < 0x10000 ? 8 : unit.code < 0x100000 ? 9 : 10;
}
// Appends the unit's text to Text.
void appendShownText(QString& text, const ShownUnit& unit);
// The unit for one decoded character.
ShownUnit shownCharacter(char32_t character);

// Decodes Bytes in Charset and calls Visit(const ShownUnit&) for each unit, in order. Returns
// early when Visit returns false.
template <class Visit>
void forEachShownUnit(TextCharset charset, QByteArrayView bytes, Visit&& visit);

// Appends the text that Bytes show in Charset to Out, in UTF-8. Runs that show as themselves
// (printable ASCII, and valid UTF-8 without marks when the set is UTF-8) are copied as they are,
// so saving or copying a large transcript costs little more than copying its bytes.
void appendShownUtf8(QByteArray& out, TextCharset charset, QByteArrayView bytes);

// The byte of Bytes (shown in Charset) at the unit boundary at or before cell Cells, with the cell
// of that boundary in *Reached: a cell inside a mark belongs to the mark's first byte.
qsizetype byteAtCell(TextCharset charset, QByteArrayView bytes, qint64 cells, qint64* reached);

// The cells that Bytes take in Charset, as the sum of shownWidth over their units.
qint64 shownCells(TextCharset charset, QByteArrayView bytes);

// The bytes as the transcript shows them, as one string: CR LF as "\n", a bare LF as its mark
// followed by "\n", every other unit as above.
QString transcriptText(QByteArrayView bytes, TextCharset charset = TextCharset::Utf8);

template <class Visit>
void forEachShownUnit(TextCharset charset, QByteArrayView bytes, Visit&& visit)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    if (charset == TextCharset::Utf8) {
        for (qsizetype i = 0; i < size;) {
            const unsigned char byte = data[i];
            if (byte >= 0x20 && byte < 0x7F) {
                if (!visit(ShownUnit{ShownUnit::Kind::Plain, byte}))
                    return;
                ++i;
                continue;
            }
            char32_t character = 0;
            const int length = Utf8Sequence(data + i, size - i, &character);
            if (length == 0) {
                if (!visit(ShownUnit{ShownUnit::Kind::ByteMark, byte}))
                    return;
                ++i;
                continue;
            }
            if (!visit(shownCharacter(character)))
                return;
            i += length;
        }
        return;
    }
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char byte = data[i];
        const char16_t character = eightBitCharacter(charset, byte);
        const ShownUnit unit = (character == 0 && byte != 0)
                                   ? ShownUnit{ShownUnit::Kind::ByteMark, byte}
                                   : shownCharacter(character);
        if (!visit(unit))
            return;
    }
}
