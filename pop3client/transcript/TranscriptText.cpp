#include "TranscriptText.h"

#include "TextSafety.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>

namespace {

// Characters that a text view applies or hides rather than shows: those that the rule both
// programs share keeps out of copied and saved text, and besides them the characters no font
// draws as themselves (unassigned and private-use code points, and every space but U+0020, which
// would read as a plain space).
bool isHiddenByCategory(char32_t character)
{
    if (!IsSafeCharacter(character))
        return true;
    switch (QChar::category(character)) {
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
        return true;
    case QChar::Separator_Space:
        return character != 0x20;
    default:
        return false;
    }
}

// The basic plane's answers, made once: the check runs for every character received, and a bit
// test is far cheaper than the category lookup.
struct HiddenInBasicPlane
{
    std::bitset<0x10000> bits;
    HiddenInBasicPlane()
    {
        for (char32_t c = 0; c < 0x10000; ++c)
            bits[c] = isHiddenByCategory(c);
    }
};

bool isHidden(char32_t character)
{
    static const HiddenInBasicPlane basicPlane;
    return character < 0x10000 ? basicPlane.bits[character] : isHiddenByCategory(character);
}

// The cells each byte takes in an 8-bit set, made once per set.
std::array<quint8, 256> makeWidths(TextCharset charset)
{
    std::array<quint8, 256> widths{};
    for (int byte = 0; byte < 256; ++byte) {
        const char16_t character = eightBitCharacter(charset, static_cast<unsigned char>(byte));
        const ShownUnit unit = (character == 0 && byte != 0)
                                   ? ShownUnit{ShownUnit::Kind::ByteMark, char32_t(byte)}
                                   : shownCharacter(character);
        widths[size_t(byte)] = quint8(shownWidth(unit));
    }
    return widths;
}

const std::array<quint8, 256>& widthsOf(TextCharset charset)
{
    static const std::array<quint8, 256> windows1251 = makeWidths(TextCharset::Windows1251);
    static const std::array<quint8, 256> koi8r = makeWidths(TextCharset::Koi8R);
    static const std::array<quint8, 256> windows1252 = makeWidths(TextCharset::Windows1252);
    static const std::array<quint8, 256> latin1 = makeWidths(TextCharset::Latin1);
    switch (charset) {
    case TextCharset::Windows1251:
        return windows1251;
    case TextCharset::Koi8R:
        return koi8r;
    case TextCharset::Windows1252:
        return windows1252;
    case TextCharset::Utf8:
    case TextCharset::Latin1:
        break;
    }
    return latin1;
}

} // namespace

ShownUnit shownCharacter(char32_t character)
{
    if (character < 0x20 || character == 0x7F)
        return {ShownUnit::Kind::ByteMark, character};
    if (character < 0x7F)
        return {ShownUnit::Kind::Plain, character};
    if (isHidden(character))
        return {ShownUnit::Kind::CodeMark, character};
    return {ShownUnit::Kind::Plain, character};
}

namespace {

// The ASCII text of a mark, without allocating: "\\xNN" or "<U+XXXX>".
qsizetype markText(const ShownUnit& unit, char* out)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    qsizetype length = 0;
    if (unit.kind == ShownUnit::Kind::ByteMark) {
        out[length++] = '\\';
        out[length++] = 'x';
        out[length++] = digits[(unit.code >> 4) & 0xF];
        out[length++] = digits[unit.code & 0xF];
        return length;
    }
    out[length++] = '<';
    out[length++] = 'U';
    out[length++] = '+';
    int shift = unit.code >= 0x100000 ? 20 : unit.code >= 0x10000 ? 16 : 12;
    for (; shift >= 0; shift -= 4)
        out[length++] = digits[(unit.code >> shift) & 0xF];
    out[length++] = '>';
    return length;
}

} // namespace

void appendShownText(QString& text, const ShownUnit& unit)
{
    if (unit.kind == ShownUnit::Kind::Plain) {
        if (unit.code < 0x10000) {
            text.append(QChar(char16_t(unit.code)));
        } else {
            text.append(QChar::highSurrogate(unit.code));
            text.append(QChar::lowSurrogate(unit.code));
        }
        return;
    }
    char mark[16];
    text.append(QLatin1StringView(mark, markText(unit, mark)));
}

namespace {

// Whether all eight bytes of Word are printable ASCII (0x20 to 0x7E), each one cell in UTF-8.
bool allPrintableAscii(quint64 word)
{
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highs = 0x8080808080808080ULL;
    const bool anyHigh = (word & highs) != 0;
    const bool anyBelowSpace = ((word - 0x20 * ones) & ~word & highs) != 0;
    const quint64 del = word ^ (0x7F * ones);
    const bool anyDelete = ((del - ones) & ~del & highs) != 0;
    return !anyHigh && !anyBelowSpace && !anyDelete;
}

} // namespace

qint64 shownCells(TextCharset charset, QByteArrayView bytes)
{
    qint64 cells = 0;
    if (charset != TextCharset::Utf8) {
        const auto& widths = widthsOf(charset);
        for (const char byte : bytes)
            cells += widths[static_cast<unsigned char>(byte)];
        return cells;
    }
    // Mail is mostly printable ASCII; counting it a word at a time, and the rest without making
    // units, keeps the count, which runs for every byte received, well ahead of the network.
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    while (at < size) {
        if (at + 8 <= size) {
            quint64 word;
            std::memcpy(&word, data + at, sizeof word);
            if (allPrintableAscii(word)) {
                cells += 8;
                at += 8;
                continue;
            }
        }
        if (data[at] < 0x80) {
            // Printable ASCII takes one cell, a control its mark.
            cells += (data[at] >= 0x20 && data[at] < 0x7F) ? 1 : 4;
            ++at;
            continue;
        }
        char32_t character = 0;
        const int length = Utf8Sequence(data + at, size - at, &character);
        if (length == 0) {
            cells += shownWidth(ShownUnit{ShownUnit::Kind::ByteMark, data[at]});
            ++at;
            continue;
        }
        cells +=
            isHidden(character) ? shownWidth(ShownUnit{ShownUnit::Kind::CodeMark, character}) : 1;
        at += length;
    }
    return cells;
}

void appendShownUtf8(QByteArray& out, TextCharset charset, QByteArrayView bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    const auto appendUnit = [&out](const ShownUnit& unit) {
        char text[16];
        qsizetype length = 0;
        if (unit.kind != ShownUnit::Kind::Plain) {
            length = markText(unit, text);
        } else {
            // A character of an 8-bit set, in the basic plane.
            const char32_t c = unit.code;
            if (c < 0x80) {
                text[length++] = char(c);
            } else if (c < 0x800) {
                text[length++] = char(0xC0 | (c >> 6));
                text[length++] = char(0x80 | (c & 0x3F));
            } else {
                text[length++] = char(0xE0 | (c >> 12));
                text[length++] = char(0x80 | ((c >> 6) & 0x3F));
                text[length++] = char(0x80 | (c & 0x3F));
            }
        }
        out.append(text, length);
    };
    qsizetype at = 0;
    while (at < size) {
        // A run of bytes that show as themselves goes out in one copy.
        qsizetype run = at;
        while (run < size) {
            if (run + 8 <= size) {
                quint64 word;
                std::memcpy(&word, data + run, sizeof word);
                if (allPrintableAscii(word)) {
                    run += 8;
                    continue;
                }
            }
            const unsigned char byte = data[run];
            if (byte >= 0x20 && byte < 0x7F) {
                ++run;
                continue;
            }
            if (charset == TextCharset::Utf8 && byte >= 0x80) {
                char32_t character = 0;
                const int length = Utf8Sequence(data + run, size - run, &character);
                if (length > 0 && !isHidden(character)) {
                    run += length;
                    continue;
                }
            }
            break;
        }
        out.append(bytes.data() + at, run - at);
        at = run;
        if (at >= size)
            break;
        // One unit that does not show as its bytes: a mark, or a character of an 8-bit set.
        const unsigned char byte = data[at];
        if (charset != TextCharset::Utf8) {
            const char16_t character = eightBitCharacter(charset, byte);
            appendUnit((character == 0 && byte != 0) ? ShownUnit{ShownUnit::Kind::ByteMark, byte}
                                                     : shownCharacter(character));
            ++at;
            continue;
        }
        char32_t character = 0;
        const int length = Utf8Sequence(data + at, size - at, &character);
        if (length == 0) {
            appendUnit(ShownUnit{ShownUnit::Kind::ByteMark, byte});
            ++at;
        } else {
            appendUnit(shownCharacter(character));
            at += length;
        }
    }
}

QString transcriptText(QByteArrayView bytes, TextCharset charset)
{
    QString shown;
    shown.reserve(bytes.size());
    qsizetype lineStart = 0;
    while (lineStart <= bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', lineStart);
        if (lf < 0) {
            forEachShownUnit(charset, bytes.sliced(lineStart), [&shown](const ShownUnit& unit) {
                appendShownText(shown, unit);
                return true;
            });
            break;
        }
        const bool crlf = lf > lineStart && bytes.at(lf - 1) == '\r';
        const qsizetype end = crlf ? lf - 1 : lf;
        forEachShownUnit(charset, bytes.sliced(lineStart, end - lineStart),
                         [&shown](const ShownUnit& unit) {
                             appendShownText(shown, unit);
                             return true;
                         });
        if (!crlf)
            shown.append(QStringLiteral("\\x0A"));
        shown.append(u'\n');
        lineStart = lf + 1;
    }
    return shown;
}

qsizetype byteAtCell(TextCharset charset, QByteArrayView bytes, qint64 cells, qint64* reached)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    qint64 at = 0;
    qsizetype p = 0;
    while (p < size) {
        qsizetype length = 1;
        ShownUnit unit;
        if (charset == TextCharset::Utf8) {
            char32_t character = 0;
            length = Utf8Sequence(data + p, size - p, &character);
            unit = length == 0 ? ShownUnit{ShownUnit::Kind::ByteMark, data[p]}
                               : shownCharacter(character);
            length = std::max<qsizetype>(1, length);
        } else {
            const char16_t character = eightBitCharacter(charset, data[p]);
            unit = (character == 0 && data[p] != 0) ? ShownUnit{ShownUnit::Kind::ByteMark, data[p]}
                                                    : shownCharacter(character);
        }
        const int width = shownWidth(unit);
        if (at + width > cells)
            break;
        at += width;
        p += length;
    }
    *reached = at;
    return p;
}
