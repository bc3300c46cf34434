#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The character sets in which Mailsonde reads the server's bytes and writes its own. UTF-8 is the
// default; the four 8-bit sets map each byte to its character, or to none where the set leaves the
// byte undefined, by the code page tables that both programs share (CodePage).
enum class TextCharset
{
    Utf8,
    Windows1251,
    Koi8R,
    Windows1252,
    Latin1
};

// In menu order, UTF-8 first (the default).
QList<TextCharset> allTextCharsets();
// "UTF-8", "Windows-1251", "KOI8-R", "Windows-1252", "ISO-8859-1".
QString textCharsetName(TextCharset charset);

// The character that an 8-bit set gives the byte, or 0 when the code page leaves the byte
// undefined. Bytes below 0x80 are ASCII in every set. Not meaningful for UTF-8.
char16_t eightBitCharacter(TextCharset charset, unsigned char byte);

struct EncodedText
{
    QByteArray bytes;
    bool ok = true;
    // The first character that the set cannot encode, when ok is false.
    char32_t unencodable = 0;
};

// The text in the set's bytes. A character the set has no byte for makes ok false, names the
// first such character and leaves bytes empty, so that nothing half-encoded is ever sent.
EncodedText encodeText(TextCharset charset, const QString& text);
