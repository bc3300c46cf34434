#include "PrintableText.h"

#include "LogEncoding.h"

namespace {

// Windows-1252 for 0x80..0x9F; the unassigned bytes keep their Latin-1 code points. From 0xA0 on
// the set is identical to Latin-1.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

QByteArray PrintableText(const QByteArray& Data)
{
    QByteArray result(Data.size(), Qt::Uninitialized);
    const char* in = Data.constData();
    char* out = result.data();
    for (qsizetype i = 0; i < Data.size(); ++i)
        out[i] = PrintableChar(in[i]);
    return result;
}

QChar ByteToChar(unsigned char b)
{
    if (b >= 0x80 && b < 0xA0)
        return QChar(kHighControls[b - 0x80]);
    return QChar(char16_t(b));
}

QChar DisplayChar(unsigned char b)
{
    return CellChar(ByteToChar(b).unicode());
}

namespace {

// The painter and Copy map every byte they show, so the mapping is one table look-up per byte.
struct DisplayTable
{
    char16_t chars[256];

    DisplayTable()
    {
        for (int b = 0; b < 256; ++b)
            chars[b] = DisplayChar(static_cast<unsigned char>(b)).unicode();
    }
};

const DisplayTable& displayTable()
{
    static const DisplayTable table;
    return table;
}

} // namespace

void DisplayChars(const char* Bytes, qsizetype Count, QChar* Out)
{
    const char16_t* table = displayTable().chars;
    for (qsizetype i = 0; i < Count; ++i)
        Out[i] = QChar(table[static_cast<unsigned char>(Bytes[i])]);
}
