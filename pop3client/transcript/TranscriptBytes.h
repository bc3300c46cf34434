#pragma once

#include "TextPosition.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <vector>

// The transcript's bytes, kept once, in the order they were added.
//
// They live in fixed chunks of 1 MiB that are never moved or copied once written, so appending
// costs one copy of the new bytes and the memory in use stays the bytes plus at most one chunk
// that is not yet full. The rejected alternative, one growing QByteArray, copies everything on
// each growth step and for a moment needs twice the transcript's size, which is exactly the peak
// that a long reply must not reach.
//
// A copy shares the chunks and sees the bytes there were when it was made: written bytes never
// change, and the original only ever writes past them, so a copy may be read on another thread
// (a Save, a change of character set) while the original goes on appending on its own. A chunk
// is freed when neither holds it any more, so clearing the original does not pull the bytes
// from under a copy that is still being read.
class TranscriptBytes
{
public:
    static constexpr qint64 kChunkSize = qint64(1) << 20;

    void append(QByteArrayView bytes);
    void clear();

    ByteOffset size() const { return ByteOffset(size_); }
    char at(ByteOffset offset) const;
    // Length bytes from Offset: a view into a chunk when they lie in one, otherwise a copy made in
    // Scratch. The view stays valid until the next append or clear (or change of Scratch).
    QByteArrayView view(ByteOffset offset, qint64 length, QByteArray& scratch) const;

private:
    std::vector<std::shared_ptr<char[]>> chunks_;
    qint64 size_ = 0;
};
