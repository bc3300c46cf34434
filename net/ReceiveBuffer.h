#pragma once

#include "LineAssembler.h"

#include <QByteArray>
#include <QByteArrayView>

#include <utility>

// The bytes a socket has received and its owner has not yet taken, framed into chunks.
//
// In raw mode a chunk is everything received so far; in line mode it is one complete line, and
// the bytes after the last line end are held back until their line is complete or the connection
// ends. Both modes keep their bytes in a form of their own (one array, or the line assembler);
// a single array scanned for line ends on every take was rejected because a switch of mode and
// the line limit would then have to be applied to bytes already looked at.
class ReceiveBuffer
{
public:
    bool lineMode() const { return lineMode_; }
    // Switching on passes the raw bytes through the line rules, so the limit applies to them too;
    // switching off turns the lines and the held bytes back into raw bytes, in order.
    void setLineMode(bool on);
    void setLineEnd(const QByteArray& lineEnd) { lines_.setLineEnd(lineEnd); }
    void setLineLimit(int limit) { lines_.setLimit(limit); }

    void append(QByteArrayView data);
    // The same for bytes that lie in Storage: in line mode short lines share it (see
    // LineAssembler::feed).
    void append(QByteArrayView data, const QByteArray& storage);

    // The next chunk, or an empty array when there is none. At the end of the stream the held
    // bytes of line mode count as a last chunk of their own.
    // Both inline, as they run once for every line a relay hands on.
    QByteArray takeChunk(bool atEnd)
    {
        if (!lineMode_)
            return std::exchange(raw_, QByteArray());
        if (lines_.hasLine())
            return lines_.takeLine();
        return atEnd ? lines_.takeHeld() : QByteArray();
    }
    bool hasChunk(bool atEnd) const
    {
        if (!lineMode_)
            return !raw_.isEmpty();
        return lines_.hasLine() || (atEnd && lines_.heldSize() > 0);
    }

    qint64 size() const { return raw_.size() + lines_.size(); }
    bool isEmpty() const { return size() == 0; }
    void clear();

private:
    bool lineMode_ = false;
    QByteArray raw_;
    LineAssembler lines_;
};
