// libFuzzer entry point for the reply framer. The input's first byte picks the reply shape and the
// sizes of the pieces; the rest is the reply. Fed piece by piece, the framer must call the reply
// complete after exactly the piece in which a search of the whole text first finds its end, and
// place the end of the first line where that search does.
#include "ReplyFraming.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using ReplyFraming::ReplyShape;

bool completeIn(const QByteArray& text, ReplyShape shape)
{
    const qsizetype lineEnd = text.indexOf("\r\n");
    if (lineEnd < 0)
        return false;
    if (shape == ReplyShape::SingleLine || !text.startsWith("+OK"))
        return true;
    return text.indexOf("\r\n.\r\n") >= 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    const ReplyShape shape =
        (control & 1) ? ReplyShape::MultiLineIfPositive : ReplyShape::SingleLine;
    const qsizetype pieceSize = 1 + (control >> 1) % 9;
    const QByteArray reply(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    ReplyFraming::ReplyFramer framer(shape);
    for (qsizetype at = 0; at < reply.size(); at += pieceSize) {
        const QByteArrayView piece =
            QByteArrayView(reply).sliced(at, qMin(pieceSize, reply.size() - at));
        const bool before = completeIn(reply.left(at), shape);
        if (before)
            break;
        const bool now = framer.feed(piece);
        if (now != completeIn(reply.left(at + piece.size()), shape))
            std::abort();
        if (framer.size() != at + piece.size())
            std::abort();
        const qsizetype lineEnd = reply.left(at + piece.size()).indexOf("\r\n");
        if (framer.firstLineComplete() != (lineEnd >= 0))
            std::abort();
        if (lineEnd >= 0 && framer.firstLineSize() != lineEnd + 2)
            std::abort();
    }
    return 0;
}
