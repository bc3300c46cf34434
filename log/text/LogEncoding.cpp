#include "LogEncoding.h"

#include "PrintableText.h"

#include <algorithm>

namespace {

// The upper halves of the two Cyrillic code pages. The one byte that Windows-1251 leaves
// unassigned (98) keeps its Latin-1 code point, as the unassigned bytes of Windows-1252 do, so
// that every byte is one character.
constexpr char16_t kWindows1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, // F8
};
constexpr char16_t kKoi8R[128] = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, // 80
    0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590, // 88
    0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248, // 90
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7, // 98
    0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556, // A0
    0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E, // A8
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565, // B0
    0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9, // B8
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433, // C0
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, // C8
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432, // D0
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A, // D8
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413, // E0
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, // E8
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412, // F0
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A, // F8
};

// Each 8-bit encoding's cells, worked out once, since the painter and Copy look up every byte
// they show.
struct CellTables
{
    char16_t cells[4][256];

    CellTables()
    {
        for (int e = 0; e < 4; ++e)
            for (int b = 0; b < 256; ++b)
                cells[e][b] = CellChar(EightBitChar(LogEncoding(e), b)).unicode();
    }

    static char16_t EightBitChar(LogEncoding encoding, int b)
    {
        if (b < 0x80)
            return char16_t(b);
        switch (encoding) {
        case LogEncoding::Windows1252:
            return ByteToChar(static_cast<unsigned char>(b)).unicode();
        case LogEncoding::Windows1251:
            return kWindows1251[b - 0x80];
        case LogEncoding::Koi8R:
            return kKoi8R[b - 0x80];
        case LogEncoding::Latin1:
        case LogEncoding::Utf8:
            break;
        }
        return char16_t(b);
    }
};

const CellTables& cellTables()
{
    static const CellTables tables;
    return tables;
}

// The length of the valid UTF-8 sequence at P, with its code point in *CodePoint, or 0 when the
// byte at P begins none. Overlong forms, surrogates and values past U+10FFFF are not valid.
int sequenceAt(const unsigned char* bytes, qsizetype size, qsizetype p, char32_t* codePoint)
{
    const unsigned char lead = bytes[p];
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    int more = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0xC2) {
        return 0;
    } else if (lead < 0xE0) {
        more = 1;
        value = lead & 0x1F;
    } else if (lead < 0xF0) {
        more = 2;
        value = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead < 0xF5) {
        more = 3;
        value = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (p + more >= size)
        return 0;
    for (int k = 1; k <= more; ++k) {
        const unsigned char next = bytes[p + k];
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    *codePoint = value;
    return more + 1;
}

void decodeUtf8(const unsigned char* bytes, qsizetype size, qsizetype from, qsizetype count,
                QChar* out)
{
    // A sequence is at most four bytes, so one that covers From begins at most three bytes
    // before it. Decoding from there, a start inside an earlier sequence only turns the rest of
    // that sequence into invalid bytes, all before From, and the boundaries meet again by From.
    const qsizetype end = from + count;
    qsizetype p = std::max<qsizetype>(0, from - kEncodingContext);
    while (p < end) {
        char32_t codePoint = 0;
        const int length = sequenceAt(bytes, size, p, &codePoint);
        if (length == 0) {
            if (p >= from)
                out[p - from] = QChar(CellMark::kInvalid);
            ++p;
            continue;
        }
        for (int k = 0; k < length; ++k) {
            const qsizetype q = p + k;
            if (q >= from && q < end)
                out[q - from] = k == 0 ? CellChar(codePoint) : QChar(CellMark::kContinuation);
        }
        p += length;
    }
}

} // namespace

QList<LogEncoding> AllLogEncodings()
{
    return {LogEncoding::Windows1252, LogEncoding::Windows1251, LogEncoding::Koi8R,
            LogEncoding::Latin1, LogEncoding::Utf8};
}

QString LogEncodingName(LogEncoding Encoding)
{
    switch (Encoding) {
    case LogEncoding::Windows1252:
        return QStringLiteral("Windows-1252");
    case LogEncoding::Windows1251:
        return QStringLiteral("Windows-1251");
    case LogEncoding::Koi8R:
        return QStringLiteral("KOI8-R");
    case LogEncoding::Latin1:
        return QStringLiteral("ISO-8859-1");
    case LogEncoding::Utf8:
        return QStringLiteral("UTF-8");
    }
    return QString();
}

LogEncoding LogEncodingFromValue(unsigned Value)
{
    return Value <= unsigned(LogEncoding::Utf8) ? LogEncoding(Value) : LogEncoding::Windows1252;
}

QChar CellChar(char32_t CodePoint)
{
    if (CodePoint < 32)
        return QChar(u'.');
    if (CodePoint > 0xFFFF)
        return QChar(CellMark::kWide);
    // The C1 controls, and with them the bytes that a code page leaves unassigned, have no glyph:
    // a font would draw nothing or an empty box, so they get the mark of an invisible character.
    if (CodePoint >= 0x80 && CodePoint < 0xA0)
        return QChar(CellMark::kFormat);
    switch (QChar::category(CodePoint)) {
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return QChar(CellMark::kFormat);
    default:
        return QChar(char16_t(CodePoint));
    }
}

void DecodeCells(LogEncoding Encoding, const char* Bytes, qsizetype Size, qsizetype From,
                 qsizetype Count, QChar* Out)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(Bytes);
    if (Encoding == LogEncoding::Utf8) {
        decodeUtf8(bytes, Size, From, Count, Out);
        return;
    }
    const char16_t* table = cellTables().cells[int(Encoding)];
    for (qsizetype i = 0; i < Count; ++i)
        Out[i] = QChar(table[bytes[From + i]]);
}

int EncodeChar(LogEncoding Encoding, char32_t Character)
{
    if (Character < 0x80)
        return int(Character);
    if (Encoding == LogEncoding::Utf8 || Character > 0xFFFF)
        return -1;
    for (int b = 0x80; b < 0x100; ++b)
        if (CellTables::EightBitChar(Encoding, b) == Character)
            return b;
    return -1;
}

SearchUnits EncodeSearchText(LogEncoding Encoding, const QString& Text, bool MatchCase)
{
    SearchUnits units;
    for (const char32_t character : Text.toUcs4()) {
        std::vector<char32_t> forms{character};
        if (!MatchCase) {
            for (const char32_t other : {QChar::toLower(character), QChar::toUpper(character),
                                         QChar::toTitleCase(character)}) {
                if (std::find(forms.begin(), forms.end(), other) == forms.end())
                    forms.push_back(other);
            }
        }
        std::vector<QByteArray> unit;
        for (const char32_t form : forms) {
            if (Encoding == LogEncoding::Utf8) {
                unit.push_back(QString::fromUcs4(&form, 1).toUtf8());
            } else if (const int b = EncodeChar(Encoding, form); b >= 0) {
                unit.push_back(QByteArray(1, char(b)));
            }
        }
        if (unit.empty())
            return {};
        units.push_back(std::move(unit));
    }
    return units;
}
