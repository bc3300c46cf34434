#include "TranscriptBytes.h"

#include <algorithm>
#include <cstring>

void TranscriptBytes::append(QByteArrayView bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 inChunk = size_ % kChunkSize;
        if (inChunk == 0 && size_ / kChunkSize == qint64(chunks_.size()))
            chunks_.push_back(std::make_shared_for_overwrite<char[]>(size_t(kChunkSize)));
        const qint64 take = std::min(kChunkSize - inChunk, bytes.size() - done);
        std::memcpy(chunks_[size_t(size_ / kChunkSize)].get() + inChunk, bytes.data() + done,
                    size_t(take));
        size_ += take;
        done += take;
    }
}

void TranscriptBytes::clear()
{
    chunks_.clear();
    chunks_.shrink_to_fit();
    size_ = 0;
}

char TranscriptBytes::at(ByteOffset offset) const
{
    return chunks_[size_t(offset.value / kChunkSize)][size_t(offset.value % kChunkSize)];
}

QByteArrayView TranscriptBytes::view(ByteOffset offset, qint64 length, QByteArray& scratch) const
{
    length = std::clamp<qint64>(length, 0, size_ - offset.value);
    if (length == 0)
        return {};
    const qint64 inChunk = offset.value % kChunkSize;
    const char* first = chunks_[size_t(offset.value / kChunkSize)].get() + inChunk;
    if (inChunk + length <= kChunkSize)
        return QByteArrayView(first, length);
    scratch.resize(length);
    qint64 done = 0;
    while (done < length) {
        const qint64 at = offset.value + done;
        const qint64 within = at % kChunkSize;
        const qint64 take = std::min(kChunkSize - within, length - done);
        std::memcpy(scratch.data() + done, chunks_[size_t(at / kChunkSize)].get() + within,
                    size_t(take));
        done += take;
    }
    return QByteArrayView(scratch.constData(), length);
}
