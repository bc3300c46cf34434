#include "HeadingPool.h"

#include <algorithm>
#include <stdexcept>

quint32 HeadingPool::internSlow(const QString& DateTime, const QByteArray& Title)
{
    for (int i = 0; i < recentCount_; ++i) {
        const Heading& heading = at(recent_[size_t(i)]);
        if (heading.title == Title && heading.dateTime == DateTime) {
            last_ = &heading;
            lastNumber_ = recent_[size_t(i)];
            return lastNumber_;
        }
    }
    if (values_.size() >= kCapacity)
        throw std::length_error("the log holds too many distinct title lines");
    const auto number = quint32(values_.size());
    values_.push_back(Heading{DateTime, Title, DateTime.size() + 1 + Title.size()});
    recent_[size_t(nextRecent_)] = number;
    nextRecent_ = (nextRecent_ + 1) % kRecent;
    recentCount_ = std::min(recentCount_ + 1, kRecent);
    last_ = &at(number);
    lastNumber_ = number;
    return number;
}

void HeadingPool::clear()
{
    values_.clear();
    last_ = nullptr;
    recentCount_ = 0;
    nextRecent_ = 0;
}
