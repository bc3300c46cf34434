#include "DateTimeText.h"

#include <QTest>

class TestDateTimeText : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void zoneIsDropped();
    void cachedTextFollowsTheClock();
};

void TestDateTimeText::text_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("expected");

    const QDate day(2024, 12, 21);
    QTest::newRow("afternoon") << QDateTime(day, QTime(14, 3, 5)) << "21.12.2024 14:03:05";
    QTest::newRow("midnight") << QDateTime(day, QTime(0, 0, 0)) << "21.12.2024";
    QTest::newRow("one second past midnight")
        << QDateTime(day, QTime(0, 0, 1)) << "21.12.2024 00:00:01";
    QTest::newRow("fraction not shown")
        << QDateTime(day, QTime(23, 59, 59, 999)) << "21.12.2024 23:59:59";
    QTest::newRow("fraction at midnight") << QDateTime(day, QTime(0, 0, 0, 500)) << "21.12.2024";
}

void TestDateTimeText::text()
{
    QFETCH(QDateTime, moment);
    QFETCH(QString, expected);

    DateTimeText text;
    // A day.month.year locale whose short date has a four-digit year.
    text.setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    text.setClock([moment] { return moment; });
    QCOMPARE(text.now(), expected);
}

void TestDateTimeText::zoneIsDropped()
{
    for (const QLocale& locale : {QLocale(QLocale::German, QLocale::Germany),
                                  QLocale(QLocale::English, QLocale::UnitedStates), QLocale::c()}) {
        const QString format = DateTimeText::timeFormatWithoutZone(locale);
        QVERIFY2(!format.contains(u't'), qPrintable(format));
        QVERIFY2(format.contains(u's'), qPrintable(format));
        QCOMPARE(format, format.trimmed());
    }
}

void TestDateTimeText::cachedTextFollowsTheClock()
{
    // The text is cached per second; a later second must not get the cached text.
    QDateTime now(QDate(2024, 12, 21), QTime(14, 3, 5, 100));
    DateTimeText text;
    text.setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    text.setClock([&now] { return now; });
    QCOMPARE(text.now(), QStringLiteral("21.12.2024 14:03:05"));
    now = now.addMSecs(800);
    QCOMPARE(text.now(), QStringLiteral("21.12.2024 14:03:05"));
    now = now.addMSecs(200);
    QCOMPARE(text.now(), QStringLiteral("21.12.2024 14:03:06"));
}

QTEST_APPLESS_MAIN(TestDateTimeText)
#include "tst_datetimetext.moc"
