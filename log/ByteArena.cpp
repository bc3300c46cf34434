#include "ByteArena.h"

#include <cstring>

qint64 ByteArena::store(const char* Bytes, qsizetype Size)
{
    Q_ASSERT(Size >= 0 && Size <= kBlockSize);
    if (used_ + Size > kBlockSize) {
        // The block is owned before the vector may grow, so that a failure of either leaks nothing.
        std::unique_ptr<char[]> block(new char[kBlockSize]);
        blocks_.push_back(std::move(block));
        used_ = 0;
    }
    const qint64 handle = (qint64(blocks_.size() - 1) << kOffsetBits) | qint64(used_);
    if (Size > 0)
        std::memcpy(blocks_.back().get() + used_, Bytes, size_t(Size));
    used_ += Size;
    return handle;
}

const char* ByteArena::at(qint64 Handle) const
{
    const auto block = size_t(Handle >> kOffsetBits);
    const auto offset = qsizetype(Handle & ((qint64(1) << kOffsetBits) - 1));
    return blocks_[block].get() + offset;
}

void ByteArena::clear()
{
    blocks_.clear();
    used_ = kBlockSize;
}
