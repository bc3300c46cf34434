// The display form of arbitrary bytes: one character per byte, "." for control bytes, every other
// byte as itself (Windows-1252 for 0x80 to 0x9F), with nothing cut at a NUL; and the same bytes in
// every other character set the log offers, where a piece decoded with its context shows what
// the whole shows there.

#include "FuzzInput.h"
#include "LogEncoding.h"
#include "PrintableText.h"
#include "TextSafety.h"

#include <QList>

#include <algorithm>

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
        FuzzCheck(shown[i] == CellChar(b < 32 ? u'.' : c.unicode()),
                  "a displayed byte is not its character");
    }
    for (const LogEncoding encoding : AllLogEncodings()) {
        QList<QChar> whole(data.size());
        DecodeCells(encoding, data.constData(), data.size(), 0, data.size(), whole.data());
        for (qsizetype i = 0; i < data.size(); ++i) {
            const char16_t cell = whole[i].unicode();
            FuzzCheck(!whole[i].isSurrogate() && cell >= 32, "a cell holds no visible character");
            FuzzCheck(IsSafeCharacter(char32_t(cell)),
                      "a character that must not act on the text is applied instead of shown");
        }
        // Pieces of up to 7 bytes at every position, decoded as the view decodes a row.
        for (qsizetype from = 0; from < data.size(); ++from) {
            const qsizetype count = std::min<qsizetype>(1 + from % 7, data.size() - from);
            const qsizetype first = std::max<qsizetype>(0, from - kEncodingContext);
            const qsizetype last = std::min(data.size(), from + count + kEncodingContext);
            QList<QChar> piece(count);
            DecodeCells(encoding, data.constData() + first, last - first, from - first, count,
                        piece.data());
            for (qsizetype k = 0; k < count; ++k)
                FuzzCheck(piece[k] == whole[from + k], "a piece decodes unlike the whole");
        }
    }
    return 0;
}
