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
    std::vector<std::unique_ptr<char[]>> chunks_;
    qint64 size_ = 0;
};
