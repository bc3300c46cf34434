#include "TextCharset.h"

#include "CodePage.h"

namespace {

CodePage codePageOf(TextCharset charset)
{
    switch (charset) {
    case TextCharset::Windows1251:
        return CodePage::Windows1251;
    case TextCharset::Koi8R:
        return CodePage::Koi8R;
    case TextCharset::Windows1252:
        return CodePage::Windows1252;
    case TextCharset::Utf8:
    case TextCharset::Latin1:
        break;
    }
    return CodePage::Latin1;
}

EncodedText refused(char32_t character)
{
    EncodedText result;
    result.ok = false;
    result.unencodable = character;
    return result;
}

} // namespace

QList<TextCharset> allTextCharsets()
{
    return {TextCharset::Utf8, TextCharset::Windows1251, TextCharset::Koi8R,
            TextCharset::Windows1252, TextCharset::Latin1};
}

QString textCharsetName(TextCharset charset)
{
    switch (charset) {
    case TextCharset::Utf8:
        return QStringLiteral("UTF-8");
    case TextCharset::Windows1251:
        return QStringLiteral("Windows-1251");
    case TextCharset::Koi8R:
        return QStringLiteral("KOI8-R");
    case TextCharset::Windows1252:
        return QStringLiteral("Windows-1252");
    case TextCharset::Latin1:
        return QStringLiteral("ISO-8859-1");
    }
    return {};
}

char16_t eightBitCharacter(TextCharset charset, unsigned char byte)
{
    if (charset == TextCharset::Utf8)
        return char16_t(byte);
    const char16_t character = CodePageCharacter(codePageOf(charset), byte);
    return character == kNoCharacter ? char16_t(0) : character;
}

EncodedText encodeText(TextCharset charset, const QString& text)
{
    EncodedText result;
    result.bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        char32_t character = unit.unicode();
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            character = QChar::surrogateToUcs4(unit, text.at(i + 1));
            ++i;
        } else if (unit.isSurrogate()) {
            // A half of a surrogate pair is no character at all, so no set can send it.
            return refused(character);
        }
        if (charset == TextCharset::Utf8)
            continue;
        const int byte = CodePageByte(codePageOf(charset), character);
        if (byte < 0)
            return refused(character);
        result.bytes += char(byte);
    }
    if (charset == TextCharset::Utf8)
        result.bytes = text.toUtf8();
    return result;
}
