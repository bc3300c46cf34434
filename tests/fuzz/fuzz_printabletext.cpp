// The display form of arbitrary bytes: one character per byte, "." for control bytes, every other
// byte as itself (Windows-1252 for 0x80 to 0x9F), with nothing cut at a NUL.

#include "FuzzInput.h"
#include "PrintableText.h"

#include <QList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzInput in(Data, Size);
    const QByteArray data = in.rest().toByteArray();

    const QByteArray text = PrintableText(data);
    FuzzCheck(text.size() == data.size(), "the printable text has another length than the data");
    QList<QChar> shown(data.size());
    DisplayChars(data.constData(), data.size(), shown.data());
    for (qsizetype i = 0; i < data.size(); ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        FuzzCheck(text[i] == (b < 32 ? '.' : char(b)), "a byte has the wrong printable form");
        FuzzCheck(shown[i] == DisplayChar(b), "the table and the function disagree");
        const QChar c = ByteToChar(b);
        FuzzCheck(!c.isSurrogate() && (b == 0 || !c.isNull()), "a byte has no single character");
        if (b < 0x80 || b >= 0xA0)
            FuzzCheck(c.unicode() == b, "a byte outside 0x80 to 0x9F is not shown as itself");
        FuzzCheck(shown[i] == (b < 32 ? QChar(u'.') : c), "a displayed byte is not its character");
    }
    return 0;
}
