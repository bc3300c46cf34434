#include "PrintableText.h"

#include "CodePage.h"
#include "LogEncoding.h"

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
    const char16_t character = CodePageCharacter(CodePage::Windows1252, b);
    return QChar(character == kNoCharacter ? char16_t(b) : character);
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
