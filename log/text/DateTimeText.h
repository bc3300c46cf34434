#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <functional>

// The text of the current local date and time that begins every title line: the locale's short
// date, one blank and the locale's long time format without its time-zone part, with hours,
// minutes and seconds and no fractions; at exactly 00:00:00 the date alone.
//
// The clock and the locale are injectable so that tests can fix both. Entries arrive in bursts
// within the same second, so the formatted text is cached for the second it was made for.
class DateTimeText
{
public:
    using Clock = std::function<QDateTime()>;

    DateTimeText();

    // An empty clock means the system clock, the default.
    void setClock(Clock clock);
    void setLocale(const QLocale& locale);
    const QLocale& locale() const { return locale_; }

    // The text for the clock's current time.
    QString now();
    // The clock's current time in microseconds since the epoch (milliseconds from an injected
    // clock).
    qint64 nowUs() const;
    // The text for a moment in microseconds since the epoch; cached for the second it falls in.
    QString text(qint64 Us);
    // The text for a given moment, shown in local time.
    QString format(const QDateTime& moment) const;
    // The text for a moment in microseconds since the epoch, shown at UtcOffset seconds ahead of
    // UTC: the same text as text() gave when the local time had that offset, whatever the time
    // zone is now.
    QString textAt(qint64 Us, int UtcOffset) const;
    // The offset from UTC, in seconds, of the local time at a moment in microseconds since the
    // epoch.
    static int utcOffsetAt(qint64 Us);

    // The locale's long time format with any time-zone field and fraction removed; exposed so
    // tests can check the format a locale yields.
    static QString timeFormatWithoutZone(const QLocale& locale);

private:
    static qint64 secondOf(qint64 us) { return us >= 0 ? us / 1000000 : (us - 999999) / 1000000; }
    QString wallText(const QDate& day, const QTime& time) const;

    Clock clock_;
    QLocale locale_;
    QString dateFormat_;
    QString timeFormat_;
    qint64 cachedSecond_ = 0;
    bool cacheValid_ = false;
    QString cachedText_;
};
