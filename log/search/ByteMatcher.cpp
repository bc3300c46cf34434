#include "ByteMatcher.h"

#include <algorithm>
#include <cstring>

ByteMatcher::ByteMatcher(SearchUnits Units) : units_(std::move(Units))
{
    for (const std::vector<QByteArray>& unit : units_) {
        qsizetype longest = 0;
        std::array<bool, 256> accepts{};
        for (const QByteArray& form : unit) {
            longest = std::max(longest, form.size());
            singleBytes_ = singleBytes_ && form.size() == 1;
            accepts[static_cast<unsigned char>(form.at(0))] = true;
        }
        maxLength_ += longest;
        accepts_.push_back(accepts);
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
    if (singleBytes_) {
        const qsizetype n = qsizetype(accepts_.size());
        if (P + n > Size)
            return 0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(Bytes) + P;
        for (qsizetype k = 0; k < n; ++k)
            if (!accepts_[size_t(k)][bytes[k]])
                return 0;
        return n;
    }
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
    if (units_.empty() || From >= To)
        return -1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(Bytes);
    // Each possible first byte is looked for with memchr, which is many times faster than a loop
    // over the bytes; with a few of them (the cases of a letter), the nearest hit is taken and
    // the others' next hits are kept for later.
    std::array<unsigned char, 256> candidates{};
    int count = 0;
    for (int b = 0; b < 256; ++b)
        if (first_[size_t(b)])
            candidates[size_t(count++)] = static_cast<unsigned char>(b);
    if (count > 4) {
        for (qsizetype p = From; p < To; ++p) {
            if (!first_[bytes[p]])
                continue;
            if (const qsizetype n = matchAt(Bytes, Size, p); n > 0) {
                *Length = n;
                return p;
            }
        }
        return -1;
    }
    std::array<qsizetype, 4> next{};
    const auto seek = [&](int k, qsizetype from) {
        const void* hit = from < To
                              ? std::memchr(bytes + from, candidates[size_t(k)], size_t(To - from))
                              : nullptr;
        next[size_t(k)] = hit ? static_cast<const unsigned char*>(hit) - bytes : To;
    };
    for (int k = 0; k < count; ++k)
        seek(k, From);
    for (;;) {
        int nearest = 0;
        for (int k = 1; k < count; ++k)
            if (next[size_t(k)] < next[size_t(nearest)])
                nearest = k;
        const qsizetype p = next[size_t(nearest)];
        if (p >= To)
            return -1;
        if (const qsizetype n = matchAt(Bytes, Size, p); n > 0) {
            *Length = n;
            return p;
        }
        seek(nearest, p + 1);
    }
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
