#include "LineAssembler.h"

#include <algorithm>
#include <cstring>
#include <utility>

LineAssembler::LineAssembler(QByteArray lineEnd, int limit)
    : lineEnd_(lineEnd.isEmpty() ? QByteArrayLiteral("\r\n") : std::move(lineEnd)), limit_(limit)
{
}

void LineAssembler::setLineEnd(const QByteArray& lineEnd)
{
    // An empty line end would make every byte a line of its own; the default is kept instead.
    lineEnd_ = lineEnd.isEmpty() ? QByteArrayLiteral("\r\n") : lineEnd;
}

qsizetype LineAssembler::boundaryLineEnd(QByteArrayView data) const
{
    const qsizetype k = lineEnd_.size();
    const QByteArrayView end(lineEnd_);
    // A line end completed by the first j bytes of data has its other k - j bytes at the end of
    // the held bytes. The smallest j is the earliest line end in the stream.
    for (qsizetype j = 1; j < k && j <= data.size(); ++j) {
        const qsizetype fromHeld = k - j;
        if (fromHeld > held_.size())
            continue;
        if (QByteArrayView(held_).last(fromHeld) == end.first(fromHeld) &&
            data.first(j) == end.sliced(fromHeld))
            return j;
    }
    return -1;
}

qsizetype LineAssembler::findLineEnd(QByteArrayView data) const
{
    // The first byte of the line end is looked for with memchr, which scans many bytes per step;
    // a general substring search costs several times as much per byte for a needle this short,
    // and in line mode every received byte goes through here.
    const qsizetype k = lineEnd_.size();
    const char first = lineEnd_.front();
    const char* const begin = data.data();
    const char* const end = begin + data.size();
    for (const char* at = begin; end - at >= k;) {
        const void* hit = std::memchr(at, first, size_t(end - at - k + 1));
        if (!hit)
            return -1;
        at = static_cast<const char*>(hit);
        if (k == 2 ? at[1] == lineEnd_[1]
                   : std::memcmp(at + 1, lineEnd_.constData() + 1, size_t(k - 1)) == 0)
            return at - begin;
        ++at;
    }
    return -1;
}

namespace {

// Lines shorter than this that lie within one read share one copy of that read instead of an
// allocation each. Longer lines get arrays of their own, so that a long line that is kept (the
// log keeps large chunks by sharing them) never pins a whole read's worth of memory.
constexpr qsizetype kShareBelow = 1024;

// An array that shares Block's storage and shows Size bytes of it from Offset on. QByteArray
// keeps a pointer into its storage and a size, so such a view is a valid array: it is copied
// before any write while the storage is shared, and its end is not followed by a NUL byte.
QByteArray sharedSlice(QByteArray& block, qsizetype offset, qsizetype size)
{
    // The copy of the block's data pointer holds one more reference to its storage.
    QByteArray::DataPointer view = block.data_ptr();
    view.ptr += offset;
    view.size = size;
    return QByteArray(std::move(view));
}

} // namespace

void LineAssembler::dropTaken()
{
    // The arrays before next_ are empty, moved from. The vector's storage is kept for the next
    // read up to a read's worth of ordinary lines; what a read of very short lines made it grow
    // to is given back, so that an idle connection does not keep it.
    if (next_ == lines_.size()) {
        lines_.clear();
        if (lines_.capacity() > kKeptLines)
            std::vector<QByteArray>().swap(lines_);
    } else {
        lines_.erase(lines_.begin(), lines_.begin() + qsizetype(next_));
    }
    next_ = 0;
}

void LineAssembler::feed(QByteArrayView data)
{
    feedFrom(data, nullptr);
}

void LineAssembler::feed(QByteArrayView data, const QByteArray& storage)
{
    feedFrom(data, &storage);
}

void LineAssembler::feedFrom(QByteArrayView data, const QByteArray* storage)
{
    // Lines still waiting from an earlier read stay; those taken meanwhile make room for the new
    // ones, so that the vector never grows by what has gone.
    if (next_ > 0 && next_ * 2 >= lines_.size())
        dropTaken();
    const qsizetype k = lineEnd_.size();
    const QByteArrayView all = data;
    // One copy of the read from its first short line on, made when that line is found, or the
    // storage the read lies in; blockStart is where it begins, as an index into the read.
    QByteArray block;
    qsizetype blockStart = 0;
    while (!data.isEmpty()) {
        // The common case, short lines one after another once the block exists, runs in a loop of
        // its own: each line is found with one scan of at most the shortest window in which it
        // still counts as short and whole, and becomes a view of the block. Anything else (a long
        // line, a rest without a line end) goes on below.
        if (held_.isEmpty() && !block.isNull()) {
            const qsizetype shortWindow =
                std::min<qsizetype>(kShareBelow - 1, qsizetype(limit_) + 1);
            const char* const blockBase = all.data() + blockStart;
            const char* at = data.data();
            const char* const end = at + data.size();
            for (;;) {
                const qsizetype found =
                    findLineEnd(QByteArrayView(at, std::min<qsizetype>(end - at, shortWindow)));
                if (found < 0)
                    break;
                const qsizetype length = found + k;
                lines_.push_back(sharedSlice(block, at - blockBase, length));
                linesSize_ += length;
                at += length;
            }
            data = data.sliced(at - data.data());
            if (data.isEmpty())
                break;
        }
        // The held bytes may grow by at most this many bytes: the byte that takes them past the
        // limit is the last one that can still complete a line.
        const qsizetype room = std::max<qsizetype>(1, qsizetype(limit_) + 1 - held_.size());
        const QByteArrayView window = data.first(std::min(room, data.size()));

        qsizetype lineLength = held_.isEmpty() ? -1 : boundaryLineEnd(window);
        if (lineLength < 0) {
            const qsizetype at = findLineEnd(window);
            if (at >= 0)
                lineLength = at + k;
        }

        if (lineLength >= 0) {
            QByteArray line;
            if (held_.isEmpty() && lineLength < kShareBelow) {
                const qsizetype at = data.data() - all.data();
                if (block.isNull() && storage) {
                    block = *storage;
                    blockStart = storage->constData() - all.data();
                } else if (block.isNull()) {
                    blockStart = at;
                    block = all.sliced(at).toByteArray();
                }
                line = sharedSlice(block, at - blockStart, lineLength);
            } else if (held_.isEmpty()) {
                // A line that lies in data alone is copied into an array of its exact size;
                // appending to an empty array would round its capacity up for growth it never
                // sees.
                line = QByteArray(window.data(), lineLength);
            } else {
                line = std::exchange(held_, QByteArray());
                line.append(window.first(lineLength));
            }
            linesSize_ += line.size();
            lines_.push_back(std::move(line));
            data = data.sliced(lineLength);
        } else if (window.size() == room) {
            // The held bytes and the window are one byte past the limit: the first limit bytes
            // go as a chunk, and the last byte, which may begin a line end, stays held.
            QByteArray piece = std::exchange(held_, QByteArray());
            piece.append(window.first(window.size() - 1));
            held_ = window.last(1).toByteArray();
            ++cuts_;
            linesSize_ += piece.size();
            lines_.push_back(std::move(piece));
            data = data.sliced(window.size());
        } else {
            held_.append(window);
            data = data.sliced(window.size());
        }
    }
}

QByteArray LineAssembler::takeHeld()
{
    return std::exchange(held_, QByteArray());
}

QByteArray LineAssembler::takeAll()
{
    QByteArray all;
    all.reserve(size());
    while (hasLine())
        all.append(takeLine());
    all.append(takeHeld());
    return all;
}

void LineAssembler::clear()
{
    lines_.clear();
    next_ = 0;
    linesSize_ = 0;
    held_.clear();
}
