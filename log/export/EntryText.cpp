#include "EntryText.h"

#include "HexDump.h"
#include "LogEncoding.h"
#include "PrintableText.h"

#include <algorithm>
#include <cstring>

namespace {

// Lines are encoded in pieces of this many characters, so that a long line takes little more
// memory than its bytes.
constexpr qsizetype kPieceChars = 64 * 1024;

// A cell's UTF-8, at most three bytes since a cell is one UTF-16 unit, padded to four so that it
// is copied in one store; its length is kept beside it.
struct Utf8Cell
{
    char bytes[4];
};

// Writes the UTF-8 of Cell at Out, four bytes of which the first Length are the cell's, and
// returns that length. A cell is never a surrogate (CellChar shows those as a mark), so every cell
// is one, two or three bytes, as QStringEncoder writes it.
int utf8Cell(char16_t cell, char* out)
{
    if (cell < 0x80) {
        out[0] = char(cell);
        return 1;
    }
    if (cell < 0x800) {
        out[0] = char(0xC0 | (cell >> 6));
        out[1] = char(0x80 | (cell & 0x3F));
        return 2;
    }
    out[0] = char(0xE0 | (cell >> 12));
    out[1] = char(0x80 | ((cell >> 6) & 0x3F));
    out[2] = char(0x80 | (cell & 0x3F));
    return 3;
}

// The UTF-8 of every byte's cell in each 8-bit set, made once from DecodeCells, in which a byte
// of those sets is decoded alone; and under UTF-8 that of the bytes below 128, each of which is a
// character of its own whatever comes before or after it.
struct CellUtf8Tables
{
    static constexpr int kSets = int(LogEncoding::Utf8) + 1;
    Utf8Cell cells[kSets][256];
    quint8 lengths[kSets][256];

    CellUtf8Tables()
    {
        char bytes[256];
        for (int b = 0; b < 256; ++b)
            bytes[b] = char(b);
        QChar chars[256];
        std::memset(cells, 0, sizeof cells);
        std::memset(lengths, 0, sizeof lengths);
        for (int e = 0; e < kSets; ++e) {
            const int count = LogEncoding(e) == LogEncoding::Utf8 ? 128 : 256;
            DecodeCells(LogEncoding(e), bytes, count, 0, count, chars);
            for (int b = 0; b < count; ++b)
                lengths[e][b] = quint8(utf8Cell(chars[b].unicode(), cells[e][b].bytes));
        }
    }
};

const CellUtf8Tables& cellUtf8Tables()
{
    static const CellUtf8Tables tables;
    return tables;
}

} // namespace

void EntryText::appendChars(const QChar* chars, qsizetype count, QByteArray& out)
{
    // UTF-8 takes at most three bytes for each UTF-16 unit.
    const qsizetype old = out.size();
    out.resize(old + 3 * count);
    char* end = encoder_.appendToBuffer(out.data() + old, QStringView(chars, count));
    out.resize(end - out.constData());
}

void EntryText::append(const LogEntry& Entry, const EntryStamp& Stamp, QByteArray& Out)
{
    const EntryStamp shown = ShownStamp(Entry, Stamp);
    const QByteArray& data = Entry.data;
    const qsizetype size = data.size();
    if (!lastLineEmpty_)
        Out += '\n';

    chars_.resize(size_t(std::max<qsizetype>(Entry.title.size(), kPieceChars)));
    appendChars(Stamp.dateTime.constData(), Stamp.dateTime.size(), Out);
    Out += ' ';
    // A title byte below 32 shows as "." like data, so that a title never breaks its line.
    DisplayChars(Entry.title.constData(), Entry.title.size(), chars_.data());
    appendChars(chars_.data(), Entry.title.size(), Out);
    Out += '\n';

    if (!shown.hexMode) {
        for (qsizetype from = 0; from < size; from += kPieceChars) {
            const qsizetype count = std::min(kPieceChars, size - from);
            DecodeCells(shown.encoding, data.constData(), size, from, count, chars_.data());
            appendChars(chars_.data(), count, Out);
        }
        Out += '\n';
    } else {
        appendDump(data, shown.encoding, Out);
    }
    lastLineEmpty_ = EndsWithEmptyLine(Entry, Stamp);
}

bool EntryText::EndsWithEmptyLine(const LogEntry& Entry, const EntryStamp& Stamp)
{
    return !ShownStamp(Entry, Stamp).hexMode && Entry.data.isEmpty();
}

void EntryText::appendDump(const QByteArray& data, LogEncoding encoding, QByteArray& out)
{
    const qsizetype size = data.size();
    if (size == 0)
        return;
    // A line takes its 53 columns, at most three bytes for each character and its break; one byte
    // more lets the last character be copied as four.
    const qsizetype most = HexDumpLineCount(size) * (kHexDumpCharColumn + 1) + 3 * size + 1;
    const qsizetype old = out.size();
    out.resize(old + most);
    char* p = out.data() + old;
    const char* bytes = data.constData();
    const bool utf8 = encoding == LogEncoding::Utf8;
    const CellUtf8Tables& tables = cellUtf8Tables();
    const Utf8Cell* cells = tables.cells[int(encoding)];
    const quint8* lengths = tables.lengths[int(encoding)];

    for (qsizetype offset = 0; offset < size; offset += kHexDumpBytesPerLine) {
        const int n = int(std::min<qsizetype>(kHexDumpBytesPerLine, size - offset));
        const auto* line = reinterpret_cast<const unsigned char*>(bytes + offset);
        // The offset and hex columns are ASCII digits, blanks and a dash, which are their own
        // UTF-8.
        p = HexDumpColumns(bytes + offset, n, offset, p);
        unsigned high = 0;
        if (utf8) {
            for (int i = 0; i < n; ++i)
                high |= line[i];
            high &= 0x80;
        }
        if (high != 0) {
            // A line with bytes of UTF-8 sequences is decoded with the bytes around it as
            // context, so that its cells are those of the whole data.
            DecodeCells(encoding, bytes, size, offset, n, chars_.data());
            for (int i = 0; i < n; ++i)
                p += utf8Cell(chars_[size_t(i)].unicode(), p);
        } else {
            for (int i = 0; i < n; ++i) {
                std::memcpy(p, cells[line[i]].bytes, 4);
                p += lengths[line[i]];
            }
        }
        *p++ = '\n';
    }
    out.resize(p - out.constData());
}
