#include "SendQueue.h"

#include <algorithm>
#include <utility>

void SendQueue::push(QByteArray data)
{
    if (data.isEmpty())
        return;
    size_ += data.size();
    chunks_.push_back(std::move(data));
}

QByteArrayView SendQueue::front() const
{
    if (chunks_.empty())
        return {};
    return QByteArrayView(chunks_.front()).sliced(offset_);
}

int SendQueue::gather(QByteArrayView* parts, int maxParts) const
{
    int count = 0;
    for (auto it = chunks_.begin(); it != chunks_.end() && count < maxParts; ++it, ++count)
        parts[count] = count == 0 ? QByteArrayView(*it).sliced(offset_) : QByteArrayView(*it);
    return count;
}

void SendQueue::consume(qint64 count)
{
    while (count > 0 && !chunks_.empty()) {
        const qsizetype left = chunks_.front().size() - offset_;
        const qsizetype step = qsizetype(std::min<qint64>(count, left));
        offset_ += step;
        size_ -= step;
        count -= step;
        if (offset_ == chunks_.front().size()) {
            chunks_.pop_front();
            offset_ = 0;
        }
    }
}

void SendQueue::clear()
{
    chunks_.clear();
    offset_ = 0;
    size_ = 0;
}
