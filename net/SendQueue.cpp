#include "SendQueue.h"

#include <algorithm>
#include <utility>

void SendQueue::push(const QByteArray& data)
{
    if (data.isEmpty())
        return;
    size_ += data.size();
    if (!chunks_.empty()) {
        QByteArray& last = chunks_.back();
        // Only a view into storage that the entry already holds a reference to may be joined:
        // the joined bytes then stay alive for as long as the entry does.
        // QByteArray reads its storage header only through the non-const data_ptr(), which
        // changes nothing by itself.
        const auto* storage = const_cast<QByteArray&>(data).data_ptr().d_ptr();
        if (storage && last.data_ptr().d_ptr() == storage &&
            last.constData() + last.size() == data.constData()) {
            last.data_ptr().size += data.size();
            return;
        }
    }
    chunks_.push_back(data);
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
