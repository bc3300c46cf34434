#include "HexDump.h"

#include "PrintableText.h"

#include <cstring>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

} // namespace

int HexDumpLine(const char* Data, char* Buffer, qint64 Offset, qint64 Count)
{
    const unsigned offset16 = static_cast<unsigned>(Offset & 0xFFFF);
    Buffer[0] = kHexDigits[(offset16 >> 12) & 0xF];
    Buffer[1] = kHexDigits[(offset16 >> 8) & 0xF];
    Buffer[2] = kHexDigits[(offset16 >> 4) & 0xF];
    Buffer[3] = kHexDigits[offset16 & 0xF];
    Buffer[4] = ' ';

    const int n = Count < kHexDumpBytesPerLine ? static_cast<int>(Count) : kHexDumpBytesPerLine;
    const char* bytes = Data + Offset;
    for (int i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        Buffer[5 + 3 * i] = kHexDigits[b >> 4];
        Buffer[6 + 3 * i] = kHexDigits[b & 0xF];
        Buffer[7 + 3 * i] = i == 7 ? '-' : ' ';
        Buffer[kHexDumpCharColumn + i] = PrintableChar(static_cast<char>(b));
    }
    const int padFrom = 5 + 3 * n;
    if (padFrom < kHexDumpCharColumn)
        std::memset(Buffer + padFrom, ' ', kHexDumpCharColumn - padFrom);
    Buffer[kHexDumpCharColumn + n] = '\0';
    return n;
}

int HexDumpLine(const QByteArray& Data, char* Buffer, qint64 Offset, qint64 Count)
{
    return HexDumpLine(Data.constData(), Buffer, Offset, Count);
}

QList<QByteArray>& HexDump(const QByteArray& Data, QList<QByteArray>& List)
{
    const qint64 length = Data.size();
    char buffer[kHexDumpBufferSize];
    List.reserve(List.size() + HexDumpLineCount(length));
    for (qint64 position = 0; position < length;) {
        const int n = HexDumpLine(Data, buffer, position, length - position);
        List.append(QByteArray(buffer, kHexDumpCharColumn + n));
        position += n;
    }
    return List;
}
