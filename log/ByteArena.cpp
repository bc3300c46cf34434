#include "ByteArena.h"

#include <cstring>

qint64 ByteArena::store(const char* Bytes, qsizetype Size)
{
    Q_ASSERT(Size >= 0 && Size <= kBlockSize);
    if (used_ + Size > kBlockSize) {
        // The vector slot is made before the block so that a failure leaves nothing dangling.
        blocks_.reserve(blocks_.size() + 1);
        blocks_.push_back(std::unique_ptr<char[]>(new char[kBlockSize]));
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
