#include "TranscriptText.h"

#include <array>

namespace {

constexpr char16_t kControlPictures = 0x2400;
constexpr char16_t kDeletePicture = 0x2421;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

int hexDigits(char32_t code)
{
    int digits = 4;
    while (digits < 6 && (code >> (4 * digits)) != 0)
        ++digits;
    return digits;
}

// Characters that a text view applies or hides rather than shows.
bool isHidden(char32_t character)
{
    if (character >= 0x80 && character < 0xA0)
        return true;
    switch (QChar::category(character)) {
    case QChar::Other_Format:
    case QChar::Other_Control:
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    case QChar::Separator_Space:
        return character != 0x20;
    default:
        return false;
    }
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

namespace TranscriptTextDetail {

int utf8Sequence(const unsigned char* bytes, qsizetype available, char32_t* character)
{
    const unsigned char lead = bytes[0];
    int length = 0;
    char32_t value = 0;
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        *character = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (available < length)
        return 0;
    if (bytes[1] < low || bytes[1] > high)
        return 0;
    for (int i = 1; i < length; ++i) {
        if (!isContinuation(bytes[i]))
            return 0;
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    *character = value;
    return length;
}

} // namespace TranscriptTextDetail

ShownUnit shownCharacter(char32_t character)
{
    if (character < 0x20)
        return {ShownUnit::Kind::Picture, char32_t(kControlPictures + character)};
    if (character == 0x7F)
        return {ShownUnit::Kind::Picture, kDeletePicture};
    if (character < 0x7F)
        return {ShownUnit::Kind::Plain, character};
    if (isHidden(character))
        return {ShownUnit::Kind::CodeMark, character};
    return {ShownUnit::Kind::Plain, character};
}

int shownWidth(const ShownUnit& unit)
{
    switch (unit.kind) {
    case ShownUnit::Kind::Plain:
    case ShownUnit::Kind::Picture:
        return 1;
    case ShownUnit::Kind::ByteMark:
        return 4;
    case ShownUnit::Kind::CodeMark:
        return 4 + hexDigits(unit.code);
    }
    return 1;
}

void appendShownText(QString& text, const ShownUnit& unit)
{
    switch (unit.kind) {
    case ShownUnit::Kind::Plain:
    case ShownUnit::Kind::Picture:
        if (unit.code < 0x10000) {
            text.append(QChar(char16_t(unit.code)));
        } else {
            text.append(QChar::highSurrogate(unit.code));
            text.append(QChar::lowSurrogate(unit.code));
        }
        return;
    case ShownUnit::Kind::ByteMark:
        text.append(QStringLiteral("\\x"));
        text.append(QString::number(unit.code, 16).toUpper().rightJustified(2, u'0'));
        return;
    case ShownUnit::Kind::CodeMark:
        text.append(QStringLiteral("<U+"));
        text.append(QString::number(unit.code, 16).toUpper().rightJustified(4, u'0'));
        text.append(u'>');
        return;
    }
}

qint64 shownCells(TextCharset charset, QByteArrayView bytes)
{
    qint64 cells = 0;
    if (charset != TextCharset::Utf8) {
        const auto& widths = widthsOf(charset);
        for (const char byte : bytes)
            cells += widths[static_cast<unsigned char>(byte)];
        return cells;
    }
    forEachShownUnit(charset, bytes, [&cells](const ShownUnit& unit) {
        cells += shownWidth(unit);
        return true;
    });
    return cells;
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
            shown.append(QChar(char16_t(kControlPictures + '\n')));
        shown.append(u'\n');
        lineStart = lf + 1;
    }
    return shown;
}
