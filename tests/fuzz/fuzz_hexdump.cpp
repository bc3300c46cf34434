// The dump lines of any chunk, and single lines at any position, against the column rules: the
// offset's low 16 bits in four digits, sixteen hex pairs with "-" after the eighth, blanks up to
// column 52, the characters from column 53, and nothing after them.

#include "FuzzInput.h"
#include "HexDump.h"

#include <cstring>

namespace {

QByteArray expectedLine(const QByteArray& data, qint64 offset, int n)
{
    static const char kDigits[] = "0123456789ABCDEF";
    QByteArray line(kHexDumpCharColumn + n, ' ');
    const unsigned low = unsigned(offset) & 0xFFFF;
    for (int i = 0; i < 4; ++i)
        line[i] = kDigits[(low >> (12 - 4 * i)) & 0xF];
    for (int i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(data[offset + i]);
        line[5 + 3 * i] = kDigits[b >> 4];
        line[6 + 3 * i] = kDigits[b & 0xF];
        line[7 + 3 * i] = i == 7 ? '-' : ' ';
        line[kHexDumpCharColumn + i] = b < 32 ? '.' : char(b);
    }
    return line;
}

void checkOneLine(const QByteArray& data, qint64 offset)
{
    char buffer[kHexDumpBufferSize + 8];
    std::memset(buffer, 0x55, sizeof buffer);
    const qint64 count = data.size() - offset;
    const int n = HexDumpLine(data, buffer, offset, count);
    FuzzCheck(n == std::min<qint64>(count, kHexDumpBytesPerLine), "wrong byte count for a line");
    FuzzCheck(buffer[kHexDumpCharColumn + n] == '\0', "the line does not end after its characters");
    FuzzCheck(std::memchr(buffer, 0, size_t(kHexDumpCharColumn + n)) == nullptr,
              "a NUL inside the line");
    FuzzCheck(QByteArray(buffer) == expectedLine(data, offset, n),
              "a line breaks the column rules");
    FuzzCheck(buffer[kHexDumpBufferSize] == 0x55, "the line was written past its buffer");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzInput in(Data, Size);
    const uint8_t shape = in.byte();
    const uint16_t probe = in.word();
    QByteArray data = in.rest().toByteArray();
    if (data.isEmpty()) {
        QList<QByteArray> list;
        FuzzCheck(HexDump(data, list).isEmpty(), "an empty chunk gave dump lines");
        return 0;
    }

    // Stretched inputs pass position 65,536, where the offset column starts counting again. Their
    // whole dump takes long, so only single lines around and past that point are checked.
    if ((shape & 7) == 1) {
        while (data.size() < 65536 + 40)
            data.append(data);
        checkOneLine(data, 65536 + probe % (data.size() - 65536));
        checkOneLine(data, 65536 - 1 - probe % 16);
        checkOneLine(data, data.size() - 1);
        return 0;
    }

    QList<QByteArray> list{QByteArrayLiteral("kept")};
    HexDump(data, list);
    FuzzCheck(list.size() == 1 + HexDumpLineCount(data.size()), "wrong number of dump lines");
    FuzzCheck(list.front() == "kept", "the caller's lines were changed");
    for (qsizetype i = 1; i < list.size(); ++i) {
        const qint64 offset = qint64(i - 1) * kHexDumpBytesPerLine;
        const int n = int(std::min<qint64>(data.size() - offset, kHexDumpBytesPerLine));
        FuzzCheck(list[i] == expectedLine(data, offset, n), "a dump line breaks the column rules");
    }
    checkOneLine(data, probe % data.size());
    checkOneLine(data, data.size() - 1);
    return 0;
}
