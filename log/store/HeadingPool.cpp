#include "HeadingPool.h"

#include <algorithm>
#include <stdexcept>

HeadingPool::HeadingPool()
{
    formats_.push_back(DateTimeText());
}

qint64 HeadingPool::secondStartUs(qint64 us)
{
    const qint64 second = us >= 0 ? us / kSecondUs : (us - (kSecondUs - 1)) / kSecondUs;
    return second * kSecondUs;
}

void HeadingPool::check(const QString& dateTime, qint64 timeUs)
{
    // Texts change once a second and are shared within it, so the check below runs about once a
    // second; the texts an appender makes for the same second are the same text object.
    const qint64 secondUs = secondStartUs(timeUs);
    if (checked_ && checkedText_.constData() == dateTime.constData() &&
        checkedText_.size() == dateTime.size() && checkedSecondUs_ == secondUs)
        return;
    const int offset = DateTimeText::utcOffsetAt(secondUs);
    const bool made = formats_[format_].textAt(secondUs, offset) == dateTime;
    checkedText_ = dateTime;
    checkedSecondUs_ = secondUs;
    checkedFormat_ = made ? format_ : Heading::kGivenText;
    checkedOffset_ = made ? offset : 0;
    checked_ = true;
}

quint32 HeadingPool::use(quint32 number, const QString& dateTime, qint64 timeUs)
{
    last_ = &at(number);
    lastNumber_ = number;
    // Taking the text only when it is another keeps its reference count untouched while
    // entries alternate between titles within a second.
    if (lastText_.constData() != dateTime.constData() || lastText_.size() != dateTime.size())
        lastText_ = dateTime;
    lastSecondUs_ = secondStartUs(timeUs);
    return number;
}

quint32 HeadingPool::internSlow(const QString& DateTime, const QByteArray& Title, qint64 TimeUs)
{
    check(DateTime, TimeUs);
    const bool given = checkedFormat_ == Heading::kGivenText;
    const qint64 length = DateTime.size() + 1 + Title.size();
    for (int i = 0; i < recentCount_; ++i) {
        const Heading& heading = at(recent_[size_t(i)]);
        if (heading.format == checkedFormat_ && heading.utcOffset == checkedOffset_ &&
            heading.length == length && heading.title == Title &&
            (!given || heading.dateTime == DateTime))
            return use(recent_[size_t(i)], DateTime, TimeUs);
    }
    const Key key{Title, given ? DateTime : QString(), length, checkedFormat_, checkedOffset_};
    quint32 number = 0;
    if (const auto found = numbers_.constFind(key); found != numbers_.cend()) {
        number = found.value();
    } else {
        if (values_.size() >= kCapacity)
            throw std::length_error("the log holds too many distinct title lines");
        number = quint32(values_.size());
        // The hash takes its key first: when it cannot, nothing has changed, and when the vector
        // cannot take the heading, the key is taken out again.
        numbers_.insert(key, number);
        try {
            values_.push_back(
                Heading{key.dateTime, key.title, key.length, key.format, key.utcOffset});
        } catch (...) {
            numbers_.remove(key);
            throw;
        }
    }
    recent_[size_t(nextRecent_)] = number;
    nextRecent_ = (nextRecent_ + 1) % kRecent;
    recentCount_ = std::min(recentCount_ + 1, kRecent);
    return use(number, DateTime, TimeUs);
}

QString HeadingPool::dateTimeOf(quint32 Number, qint64 TimeUs) const
{
    const Heading& heading = at(Number);
    if (heading.format == Heading::kGivenText)
        return heading.dateTime;
    const qint64 secondUs = secondStartUs(TimeUs);
    if (readText_.isNull() || readSecondUs_ != secondUs || readFormat_ != heading.format ||
        readOffset_ != heading.utcOffset) {
        readText_ = formats_[heading.format].textAt(secondUs, heading.utcOffset);
        readSecondUs_ = secondUs;
        readFormat_ = heading.format;
        readOffset_ = heading.utcOffset;
    }
    return readText_;
}

void HeadingPool::setLocale(const QLocale& Locale)
{
    for (qsizetype i = 0; i < formats_.size(); ++i) {
        if (formats_[i].locale() == Locale) {
            format_ = int(i);
            checked_ = false;
            return;
        }
    }
    DateTimeText format;
    format.setLocale(Locale);
    formats_.push_back(std::move(format));
    format_ = int(formats_.size() - 1);
    checked_ = false;
}

void HeadingPool::clear()
{
    // The formats stay: they are as few as the locales set, and the next entries use them.
    values_.clear();
    numbers_.clear();
    last_ = nullptr;
    lastText_.clear();
    recentCount_ = 0;
    nextRecent_ = 0;
    checked_ = false;
    checkedText_.clear();
}
