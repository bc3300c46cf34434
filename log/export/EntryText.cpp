#include "EntryText.h"

#include "HexDump.h"
#include "LogEncoding.h"
#include "PrintableText.h"

#include <algorithm>

namespace {

// Lines are encoded in pieces of this many characters, so that a long line takes little more
// memory than its bytes.
constexpr qsizetype kPieceChars = 64 * 1024;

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
        // A dump line takes 53 bytes, its characters at most three each, and its break.
        Out.reserve(Out.size() + HexDumpLineCount(size) * (kHexDumpCharColumn + 1) + 3 * size);
        char buffer[kHexDumpBufferSize];
        for (qsizetype offset = 0; offset < size; offset += kHexDumpBytesPerLine) {
            const qsizetype n = std::min<qsizetype>(kHexDumpBytesPerLine, size - offset);
            HexDumpLine(data.constData(), buffer, offset, n);
            // The offset and hex columns are ASCII digits, blanks and a dash, which are their own
            // UTF-8; the character column shows the bytes in the entry's character set, decoded
            // with the bytes around them as context.
            Out.append(buffer, kHexDumpCharColumn);
            DecodeCells(shown.encoding, data.constData(), size, offset, n, chars_.data());
            appendChars(chars_.data(), n, Out);
            Out += '\n';
        }
    }
    lastLineEmpty_ = !shown.hexMode && size == 0;
}
