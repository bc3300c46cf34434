#include "LogEncoding.h"

#include "CodePage.h"
#include "TextSafety.h"
#include "Utf8Sequence.h"

#include <algorithm>

namespace {

CodePage codePageOf(LogEncoding encoding)
{
    switch (encoding) {
    case LogEncoding::Windows1252:
        return CodePage::Windows1252;
    case LogEncoding::Windows1251:
        return CodePage::Windows1251;
    case LogEncoding::Koi8R:
        return CodePage::Koi8R;
    case LogEncoding::Latin1:
    case LogEncoding::Utf8:
        break;
    }
    return CodePage::Latin1;
}

// Each 8-bit encoding's cells, worked out once, since the painter and Copy look up every byte
// they show.
struct CellTables
{
    char16_t cells[4][256];

    CellTables()
    {
        for (int e = 0; e < 4; ++e)
            for (int b = 0; b < 256; ++b) {
                const char16_t character = EightBitChar(LogEncoding(e), b);
                cells[e][b] =
                    character == kNoCharacter ? CellMark::kFormat : CellChar(character).unicode();
            }
    }

    // The character of byte B in an 8-bit encoding, or kNoCharacter when the set has none.
    static char16_t EightBitChar(LogEncoding encoding, int b)
    {
        return CodePageCharacter(codePageOf(encoding), static_cast<unsigned char>(b));
    }
};

const CellTables& cellTables()
{
    static const CellTables tables;
    return tables;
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
        const int length = Utf8Sequence(bytes + p, size - p, &codePoint);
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
    // A character that would act on the text around it (a control, a bidirectional or
    // zero-width format character, a separator) is shown instead of applied, in the view and in
    // what Copy and Save write, by the rule both programs share.
    if (!IsSafeCharacter(CodePoint))
        return QChar(CellMark::kFormat);
    return QChar(char16_t(CodePoint));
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
    if (Encoding == LogEncoding::Utf8)
        return Character < 0x80 ? int(Character) : -1;
    return CodePageByte(codePageOf(Encoding), Character);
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
