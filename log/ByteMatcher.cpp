#include "ByteMatcher.h"

#include <algorithm>
#include <cstring>

ByteMatcher::ByteMatcher(SearchUnits Units) : units_(std::move(Units))
{
    for (const std::vector<QByteArray>& unit : units_) {
        qsizetype longest = 0;
        for (const QByteArray& form : unit)
            longest = std::max(longest, form.size());
        maxLength_ += longest;
    }
    if (units_.empty())
        return;
    for (const QByteArray& form : units_.front()) {
        const auto b = static_cast<unsigned char>(form.at(0));
        if (!first_[b]) {
            first_[b] = true;
            ++firstCount_;
            onlyFirst_ = b;
        }
    }
}

qsizetype ByteMatcher::matchAt(const char* Bytes, qsizetype Size, qsizetype P) const
{
    if (units_.empty())
        return 0;
    qsizetype at = P;
    for (const std::vector<QByteArray>& unit : units_) {
        bool matched = false;
        for (const QByteArray& form : unit) {
            if (at + form.size() <= Size &&
                std::memcmp(Bytes + at, form.constData(), size_t(form.size())) == 0) {
                at += form.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            return 0;
    }
    return at - P;
}

qsizetype ByteMatcher::findFirst(const char* Bytes, qsizetype Size, qsizetype From, qsizetype To,
                                 qsizetype* Length) const
{
    if (units_.empty())
        return -1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(Bytes);
    for (qsizetype p = From; p < To; ++p) {
        if (firstCount_ == 1) {
            const void* hit = std::memchr(bytes + p, onlyFirst_, size_t(To - p));
            if (!hit)
                return -1;
            p = static_cast<const unsigned char*>(hit) - bytes;
        } else if (!first_[bytes[p]]) {
            continue;
        }
        if (const qsizetype n = matchAt(Bytes, Size, p); n > 0) {
            *Length = n;
            return p;
        }
    }
    return -1;
}

qsizetype ByteMatcher::findLast(const char* Bytes, qsizetype Size, qsizetype From, qsizetype To,
                                qsizetype* Length) const
{
    if (units_.empty())
        return -1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(Bytes);
    for (qsizetype p = To - 1; p >= From; --p) {
        if (firstCount_ == 1) {
            const void* hit = memrchr(bytes + From, onlyFirst_, size_t(p + 1 - From));
            if (!hit)
                return -1;
            p = static_cast<const unsigned char*>(hit) - bytes;
        } else if (!first_[bytes[p]]) {
            continue;
        }
        if (const qsizetype n = matchAt(Bytes, Size, p); n > 0) {
            *Length = n;
            return p;
        }
    }
    return -1;
}
