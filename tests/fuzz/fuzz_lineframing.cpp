// The framing of received bytes into chunks, raw and in line mode, with the mode switched on and
// off in the middle of the stream as the log's LineMode command does on live sockets. Whatever
// the line end, the limit and the way the stream is cut, no byte may be lost, repeated or
// reordered, and every chunk of line mode must be either one line or a cut at the limit.

#include "FuzzInput.h"
#include "ReceiveBuffer.h"

#include <algorithm>

namespace {

constexpr int kLimits[] = {1, 2, 3, 5, 16, 64, 300, 65536};

QByteArray lineEndFrom(FuzzInput& in)
{
    const uint8_t choice = in.byte();
    if (choice < 192)
        return QByteArrayLiteral("\r\n");
    const QByteArrayView custom = in.take(1 + choice % 3);
    return custom.isEmpty() ? QByteArrayLiteral("\r\n") : custom.toByteArray();
}

struct Framing
{
    ReceiveBuffer buffer;
    QByteArray lineEnd;
    int limit = 0;
    bool lineMode = false;
    QByteArray fed;
    qsizetype takenSize = 0;

    void checkTaken(const QByteArray& chunk)
    {
        FuzzCheck(takenSize + chunk.size() <= fed.size(), "a chunk holds bytes never received");
        FuzzCheck(QByteArrayView(fed).sliced(takenSize, chunk.size()) == chunk,
                  "a chunk differs from the bytes received at its place in the stream");
        takenSize += chunk.size();
        FuzzCheck(buffer.size() == fed.size() - takenSize,
                  "the buffered size is not what was received minus what was taken");
    }

    void checkLine(const QByteArray& chunk, bool atEnd)
    {
        const qsizetype k = lineEnd.size();
        const qsizetype first = chunk.indexOf(lineEnd);
        if (first >= 0) {
            FuzzCheck(first == chunk.size() - k, "a line-mode chunk holds more than one line");
            FuzzCheck(chunk.size() <= limit + k, "a line longer than the limit was delivered");
        } else if (atEnd) {
            FuzzCheck(chunk.size() <= limit, "the rest at the end is longer than the limit");
        } else {
            FuzzCheck(chunk.size() == limit,
                      "a chunk without a line end is not a cut at the limit");
        }
    }

    void takeOne(bool atEnd)
    {
        const bool announced = buffer.hasChunk(atEnd);
        const QByteArray chunk = buffer.takeChunk(atEnd);
        FuzzCheck(announced == !chunk.isEmpty(), "hasChunk disagrees with takeChunk");
        if (chunk.isEmpty())
            return;
        if (lineMode)
            checkLine(chunk, atEnd);
        else
            FuzzCheck(buffer.isEmpty(), "a raw chunk left bytes behind");
        checkTaken(chunk);
    }

    void takeAll(bool atEnd)
    {
        // Each take removes at least one byte, so this ends.
        while (buffer.hasChunk(atEnd))
            takeOne(atEnd);
        // Once nothing is announced, a take must give nothing either.
        takeOne(atEnd);
    }

    void append(QByteArrayView data)
    {
        buffer.append(data);
        fed.append(data);
        FuzzCheck(buffer.size() == fed.size() - takenSize, "appended bytes are not all held");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzInput in(Data, Size);
    Framing f;
    f.limit = kLimits[in.byte() % std::size(kLimits)];
    f.lineEnd = lineEndFrom(in);
    f.buffer.setLineEnd(f.lineEnd);
    f.buffer.setLineLimit(f.limit);
    f.lineMode = in.byte() & 1;
    f.buffer.setLineMode(f.lineMode);

    // At most this many bytes in all, so that one run stays short: enough to pass the largest
    // limit twice, and runs of one byte only a few times as long as the limit.
    constexpr qsizetype kMaxStream = 200000;
    const qsizetype maxRun = f.limit >= 65536 ? 140000 : 8 * qsizetype(f.limit) + 16;
    while (!in.atEnd()) {
        const uint8_t op = in.byte();
        switch (op % 6) {
        case 0:
        case 1:
            f.append(in.take(op / 6));
            break;
        case 2: {
            // A long run of one byte reaches the limit of 65,536 with a short input.
            const qsizetype run = std::min(qsizetype(in.word()) * 4, maxRun);
            if (f.fed.size() + run <= kMaxStream)
                f.append(QByteArray(run, char(in.byte())));
            break;
        }
        case 3:
            f.takeAll(false);
            break;
        case 4:
            f.lineMode = !f.lineMode;
            f.buffer.setLineMode(f.lineMode);
            FuzzCheck(f.buffer.size() == f.fed.size() - f.takenSize, "a mode switch lost bytes");
            break;
        case 5:
            f.takeOne(false);
            break;
        }
    }
    // The connection ends: the held rest of line mode is the last chunk.
    f.takeAll(true);
    FuzzCheck(f.buffer.isEmpty(), "bytes are left over after the end of the stream");
    FuzzCheck(f.takenSize == f.fed.size(), "bytes were lost between receiving and delivering");
    return 0;
}
