#pragma once

#include <QtGlobal>

#include <memory>
#include <vector>

// Storage for many small byte strings that live until they are all dropped at once.
//
// The log keeps every chunk it is given until the user clears it. Most chunks of an interactive
// protocol are a few dozen bytes; giving each its own heap block would cost an allocation and a
// block header per entry and scatter them over the heap. The arena instead copies them back to
// back into large blocks and hands out a 64-bit handle (block number and offset). A string never
// spans two blocks, so a reader gets one contiguous pointer. The rejected alternative, one growing
// buffer, would move every byte again on each growth and need a block as large as the whole log.
class ByteArena
{
public:
    static constexpr qsizetype kBlockSize = qsizetype(1) << 20;

    // Copies Size bytes (at most kBlockSize) and returns their handle. May throw std::bad_alloc;
    // the arena is then unchanged as far as earlier handles are concerned.
    qint64 store(const char* Bytes, qsizetype Size);
    const char* at(qint64 Handle) const;
    void clear();
    // The bytes that the arena's blocks occupy.
    qint64 reservedBytes() const { return qint64(blocks_.size()) * kBlockSize; }

private:
    static constexpr int kOffsetBits = 20;

    std::vector<std::unique_ptr<char[]>> blocks_;
    qsizetype used_ = kBlockSize;
};
