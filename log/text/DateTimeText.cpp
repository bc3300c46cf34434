#include "DateTimeText.h"

#include <chrono>

DateTimeText::DateTimeText()
{
    setLocale(QLocale());
}

void DateTimeText::setClock(Clock clock)
{
    clock_ = std::move(clock);
    cacheValid_ = false;
}

void DateTimeText::setLocale(const QLocale& locale)
{
    locale_ = locale;
    dateFormat_ = locale.dateFormat(QLocale::ShortFormat);
    timeFormat_ = timeFormatWithoutZone(locale);
    cacheValid_ = false;
}

QString DateTimeText::now()
{
    return text(nowUs());
}

qint64 DateTimeText::nowUs() const
{
    if (clock_)
        return clock_().toMSecsSinceEpoch() * 1000;
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

QString DateTimeText::text(qint64 Us)
{
    // The moment is an epoch count, which costs no time-zone look-up; the local time is only
    // worked out when the second changes. The cache is keyed by the epoch second: a local clock
    // cannot show two different texts within one such second, and a new clock or locale drops the
    // cache.
    const qint64 second = secondOf(Us);
    if (!cacheValid_ || second != cachedSecond_) {
        cachedText_ = format(QDateTime::fromMSecsSinceEpoch(second * 1000));
        cachedSecond_ = second;
        cacheValid_ = true;
    }
    return cachedText_;
}

QString DateTimeText::format(const QDateTime& moment) const
{
    const QDateTime local = moment.toLocalTime();
    return wallText(local.date(), local.time());
}

QString DateTimeText::textAt(qint64 Us, int UtcOffset) const
{
    const QDateTime moment =
        QDateTime::fromMSecsSinceEpoch(secondOf(Us) * 1000, Qt::OffsetFromUTC, UtcOffset);
    return wallText(moment.date(), moment.time());
}

int DateTimeText::utcOffsetAt(qint64 Us)
{
    return QDateTime::fromMSecsSinceEpoch(secondOf(Us) * 1000).offsetFromUtc();
}

QString DateTimeText::wallText(const QDate& day, const QTime& time) const
{
    const QString date = locale_.toString(day, dateFormat_);
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0)
        return date;
    return date + u' ' +
           locale_.toString(QTime(time.hour(), time.minute(), time.second()), timeFormat_);
}

QString DateTimeText::timeFormatWithoutZone(const QLocale& locale)
{
    // Walks the format so that quoted literal text stays untouched, drops the time-zone field "t"
    // and the fraction field "z" (with the separator before a fraction), then trims the blanks that
    // stood around a dropped field.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            result += c;
            continue;
        }
        if (!quoted && c == u't')
            continue;
        if (!quoted && c == u'z') {
            if (!result.isEmpty() && (result.back() == u'.' || result.back() == u','))
                result.chop(1);
            continue;
        }
        result += c;
    }
    return result.simplified();
}
