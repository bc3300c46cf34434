#include "HexDump.h"

#include "PrintableText.h"

#include <cstring>

namespace {

// The three characters that stand for a byte in the hex column, its two digits and a blank, and a
// fourth that pads the entry to four bytes so that a pair is one aligned copy. Every byte of every
// line goes through here, so a table look-up per byte replaces two shifts and two look-ups of a
// digit; the offset column uses the same pairs for its high and low byte.
struct HexPairs
{
    char pairs[256][4];

    constexpr HexPairs() : pairs()
    {
        constexpr char digits[] = "0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            pairs[b][0] = digits[b >> 4];
            pairs[b][1] = digits[b & 0xF];
            pairs[b][2] = ' ';
            pairs[b][3] = ' ';
        }
    }
};

constexpr HexPairs kHexPairs;

// The separator after the eighth pair.
constexpr int kDashColumn = 5 + 3 * 7 + 2;

} // namespace

char* HexDumpColumns(const char* Bytes, int Count, qint64 Offset, char* Out)
{
    const unsigned offset16 = static_cast<unsigned>(Offset & 0xFFFF);
    std::memcpy(Out, kHexPairs.pairs[offset16 >> 8], 2);
    std::memcpy(Out + 2, kHexPairs.pairs[offset16 & 0xFF], 4);

    const auto* bytes = reinterpret_cast<const unsigned char*>(Bytes);
    char* hex = Out + 5;
    // Each pair is copied as four bytes, its blank and one more that the next pair overwrites; the
    // last is copied as three so that nothing is written past the hex column.
    for (int i = 0; i + 1 < Count; ++i, hex += 3)
        std::memcpy(hex, kHexPairs.pairs[bytes[i]], 4);
    std::memcpy(hex, kHexPairs.pairs[bytes[Count - 1]], 3);
    hex += 3;
    if (Count > 7)
        Out[kDashColumn] = '-';
    char* const end = Out + kHexDumpCharColumn;
    if (hex < end)
        std::memset(hex, ' ', size_t(end - hex));
    return end;
}

int HexDumpLine(const char* Data, char* Buffer, qint64 Offset, qint64 Count)
{
    const int n = Count < kHexDumpBytesPerLine ? static_cast<int>(Count) : kHexDumpBytesPerLine;
    const char* bytes = Data + Offset;
    char* chars = HexDumpColumns(bytes, n, Offset, Buffer);
    for (int i = 0; i < n; ++i)
        chars[i] = PrintableChar(bytes[i]);
    chars[n] = '\0';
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
