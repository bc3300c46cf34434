#include "DateTimeText.h"
#include "HeadingPool.h"

#include <QTest>

#include <ctime>

class TestHeadingPool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recentHeadingsAreShared();
    void olderRepeatFindsItsHeading();
    void stampedTextsAreMadeAgainFromTheTime();
    void manySecondsKeepThePoolSmall();
    void textsStayWhenTheTimeZoneChanges();
    void textOfAnotherLocaleIsKeptAsGiven();
    void localeSetLaterLeavesOldTextsAlone();

private:
    static void setTimeZone(const char* zone);
};

static const QString kSecond1 = QStringLiteral("21.12.2024 14:03:05");
static const QString kSecond2 = QStringLiteral("21.12.2024 14:03:06");
// 2024-03-25 00:00:00 UTC: a million seconds from here cross the change to summer time in
// Berlin (31 March, 01:00 UTC) and many midnights.
static constexpr qint64 kStartUs = 1711324800LL * 1000000;

void TestHeadingPool::setTimeZone(const char* zone)
{
    qputenv("TZ", zone);
    tzset();
}

void TestHeadingPool::initTestCase()
{
    setTimeZone("Europe/Berlin");
}

void TestHeadingPool::recentHeadingsAreShared()
{
    HeadingPool pool;
    const quint32 local = pool.intern(kSecond1, "From Local", 0);
    const quint32 remote = pool.intern(kSecond1, "From Remote", 0);
    QVERIFY(local != remote);
    // Alternating titles within one second, as a conversation logs them, reuse both headings.
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(pool.intern(kSecond1, "From Local", 0), local);
        QCOMPARE(pool.intern(kSecond1, "From Remote", 0), remote);
    }
    QCOMPARE(pool.size(), qsizetype(2));
    const quint32 next = pool.intern(kSecond2, "From Local", 0);
    QVERIFY(next != local);
    QCOMPARE(pool.dateTimeOf(next, 0), kSecond2);
    QCOMPARE(pool.at(next).title, QByteArray("From Local"));
    QCOMPARE(pool.at(next).length, qint64(kSecond2.size() + 1 + 10));
    QCOMPARE(pool.at(local).title, QByteArray("From Local"));
    QCOMPARE(pool.dateTimeOf(local, 0), kSecond1);

    // A title with a NUL is a title of its own, not a prefix of another.
    const quint32 withNul = pool.intern(kSecond2, QByteArray("From Local\0x", 12), 0);
    QVERIFY(withNul != next);
    QCOMPARE(pool.at(withNul).length, qint64(kSecond2.size() + 1 + 12));
}

void TestHeadingPool::olderRepeatFindsItsHeading()
{
    HeadingPool pool;
    const quint32 first = pool.intern(kSecond1, "T0", 0);
    for (int i = 1; i <= HeadingPool::kRecent; ++i)
        pool.intern(kSecond1, "T" + QByteArray::number(i), 0);
    // T0 has left the recent headings; it is found all the same, and nothing is stored again.
    QCOMPARE(pool.intern(kSecond1, "T0", 0), first);
    QCOMPARE(pool.size(), qsizetype(HeadingPool::kRecent + 1));
    QCOMPARE(pool.dateTimeOf(first, 0), kSecond1);
    QCOMPARE(pool.at(first).title, QByteArray("T0"));

    pool.clear();
    QCOMPARE(pool.size(), qsizetype(0));
    QCOMPARE(pool.intern(kSecond1, "T0", 0), quint32(0));
    QCOMPARE(pool.size(), qsizetype(1));
}

void TestHeadingPool::stampedTextsAreMadeAgainFromTheTime()
{
    // The texts a stamp makes are not kept: every second of one title shares a heading.
    HeadingPool pool;
    DateTimeText stamp;
    const qint64 noon = kStartUs + 12 * 3600 * qint64(1000000);
    QStringList texts;
    QList<quint32> numbers;
    for (int s = 0; s < 5; ++s) {
        const qint64 us = noon + s * qint64(1000000) + 1234;
        texts.append(stamp.text(us));
        numbers.append(pool.intern(texts.back(), "From Local", us));
    }
    QCOMPARE(pool.size(), qsizetype(1));
    QCOMPARE(pool.at(numbers[0]).format, 0);
    for (int s = 0; s < 5; ++s)
        QCOMPARE(pool.dateTimeOf(numbers[s], noon + s * qint64(1000000) + 999999), texts[s]);
    QVERIFY(texts[0] != texts[1]);
}

void TestHeadingPool::manySecondsKeepThePoolSmall()
{
    // A million seconds of three titles, as a relay left running for eleven days logs them. The
    // headings are as many as the titles, times the lengths a text takes (a date alone at
    // midnight), times the offsets from UTC met (winter and summer time): in a locale whose texts
    // have one length but at midnight, twelve.
    const QLocale german(QLocale::German, QLocale::Germany);
    HeadingPool pool;
    pool.setLocale(german);
    DateTimeText stamp;
    stamp.setLocale(german);
    const QByteArray titles[] = {"From Local", "From Remote", "Connection Closed"};
    constexpr qint64 kSeconds = 1000000;
    for (qint64 s = 0; s < kSeconds; ++s) {
        const qint64 us = kStartUs + s * 1000000 + (s * 7919) % 1000000;
        const QString text = stamp.text(us);
        for (int t = 0; t < 3; ++t) {
            const quint32 number = pool.intern(text, titles[t], us);
            if ((s * 3 + t) % 997 == 0 || s % 86400 == 0) {
                QCOMPARE(pool.dateTimeOf(number, us), text);
                QCOMPARE(pool.at(number).title, titles[t]);
                QCOMPARE(pool.at(number).length, qint64(text.size() + 1 + titles[t].size()));
            }
        }
    }
    QCOMPARE(pool.size(), qsizetype(3 * 2 * 2));

    // After a clear the pool starts again, as small.
    pool.clear();
    for (qint64 s = 0; s < 100000; ++s) {
        const qint64 us = kStartUs + s * 1000000;
        const QString text = stamp.text(us);
        for (int t = 0; t < 3; ++t) {
            const quint32 number = pool.intern(text, titles[t], us);
            if (s % 1009 == 0)
                QCOMPARE(pool.dateTimeOf(number, us), text);
        }
    }
    QCOMPARE(pool.size(), qsizetype(3 * 2));
}

void TestHeadingPool::textsStayWhenTheTimeZoneChanges()
{
    HeadingPool pool;
    DateTimeText stamp;
    const qint64 us = kStartUs + 15 * 3600 * qint64(1000000);
    const QString berlin = stamp.text(us);
    const quint32 before = pool.intern(berlin, "From Local", us);
    QCOMPARE(pool.at(before).utcOffset, 3600);

    setTimeZone("America/New_York");
    DateTimeText later;
    const qint64 next = us + 1000000;
    const QString newYork = later.text(next);
    const int offsetThen = DateTimeText::utcOffsetAt(next);
    const quint32 after = pool.intern(newYork, "From Local", next);
    setTimeZone("Europe/Berlin");

    // New York keeps summer time from 10 March.
    QCOMPARE(offsetThen, -4 * 3600);
    QVERIFY(after != before);
    QCOMPARE(pool.at(after).utcOffset, offsetThen);
    // The heading stamped before the change reads as it was stamped, and the one after as its
    // own stamp made it, whatever zone the reader is in.
    QCOMPARE(pool.dateTimeOf(before, us), berlin);
    QCOMPARE(pool.dateTimeOf(after, next), newYork);
    QVERIFY(newYork != berlin);
}

void TestHeadingPool::textOfAnotherLocaleIsKeptAsGiven()
{
    HeadingPool pool;
    pool.setLocale(QLocale(QLocale::German, QLocale::Germany));
    DateTimeText stamp;
    stamp.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    const qint64 us = kStartUs + 15 * 3600 * qint64(1000000);
    const QString text = stamp.text(us);
    const quint32 number = pool.intern(text, "From Local", us);
    QCOMPARE(pool.at(number).format, Heading::kGivenText);
    QCOMPARE(pool.at(number).dateTime, text);
    QCOMPARE(pool.dateTimeOf(number, us + 5 * qint64(1000000)), text);
    // A text that names a moment other than the entry's time is kept as given too.
    DateTimeText german;
    german.setLocale(QLocale(QLocale::German, QLocale::Germany));
    const QString other = german.text(us + 60 * qint64(1000000));
    const quint32 kept = pool.intern(other, "From Local", us);
    QCOMPARE(pool.at(kept).format, Heading::kGivenText);
    QCOMPARE(pool.dateTimeOf(kept, us), other);
}

void TestHeadingPool::localeSetLaterLeavesOldTextsAlone()
{
    HeadingPool pool;
    DateTimeText stamp;
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    stamp.setLocale(english);
    pool.setLocale(english);
    const qint64 us = kStartUs + 15 * 3600 * qint64(1000000);
    const QString first = stamp.text(us);
    const quint32 a = pool.intern(first, "From Local", us);
    stamp.setLocale(german);
    pool.setLocale(german);
    const QString second = stamp.text(us + 1000000);
    const quint32 b = pool.intern(second, "From Local", us + 1000000);
    QVERIFY(first.left(2) != second.left(2));
    QVERIFY(pool.at(a).format != Heading::kGivenText);
    QVERIFY(pool.at(b).format != Heading::kGivenText);
    QVERIFY(a != b);
    QCOMPARE(pool.dateTimeOf(a, us), first);
    QCOMPARE(pool.dateTimeOf(b, us + 1000000), second);
    // Going back to a locale seen before takes its format again instead of adding one.
    stamp.setLocale(english);
    pool.setLocale(english);
    QCOMPARE(pool.intern(stamp.text(us + 2000000), "From Local", us + 2000000), a);
}

QTEST_APPLESS_MAIN(TestHeadingPool)
#include "tst_headingpool.moc"
