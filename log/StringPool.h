#pragma once

#include <QHash>
#include <QList>

// Interns equal values so that each distinct one is stored once and entries refer to it by a
// 32-bit number. The log needs this for its titles (a handful of distinct texts) and its
// date-time texts (consecutive entries usually share the same second); the last value is checked
// first because that is by far the most common hit.
template <class T> class StringPool
{
public:
    quint32 intern(const T& value)
    {
        if (last_ < values_.size() && values_.at(last_) == value)
            return quint32(last_);
        const auto found = index_.constFind(value);
        if (found != index_.cend()) {
            last_ = found.value();
            return found.value();
        }
        const auto number = quint32(values_.size());
        values_.append(value);
        try {
            index_.insert(value, number);
        } catch (...) {
            values_.removeLast();
            throw;
        }
        last_ = number;
        return number;
    }

    const T& at(quint32 number) const { return values_.at(qsizetype(number)); }
    qsizetype size() const { return values_.size(); }

    void clear()
    {
        values_.clear();
        index_.clear();
        last_ = 0;
    }

private:
    QList<T> values_;
    QHash<T, quint32> index_;
    qsizetype last_ = 0;
};
