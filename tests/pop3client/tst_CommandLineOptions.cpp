#include "CommandLineOptions.h"

#include <QTest>

class tst_CommandLineOptions : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void tst_CommandLineOptions::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<qint64>("totalMs");
    QTest::addColumn<qint64>("limitBytes");
    QTest::addColumn<bool>("failed");

    const ReplyBounds d;
    QTest::newRow("defaults") << QStringList{} << 60000 << qint64(300000) << (qint64(1) << 30)
                              << false;
    QTest::newRow("seconds by default") << QStringList{"--reply-timeout", "5"} << 5000
                                        << d.replyTotalMs << d.replyLimitBytes << false;
    QTest::newRow("units and the = form")
        << QStringList{"--reply-timeout=250ms", "--reply-total", "2m", "--reply-limit=512M"} << 250
        << qint64(120000) << (qint64(512) << 20) << false;
    QTest::newRow("KiB") << QStringList{"--reply-limit", "64KiB"} << d.replyTimeoutMs
                         << d.replyTotalMs << qint64(65536) << false;
    QTest::newRow("zero") << QStringList{"--reply-timeout", "0"} << 0 << qint64(0) << qint64(0)
                          << true;
    QTest::newRow("unknown unit") << QStringList{"--reply-total", "5h"} << 0 << qint64(0)
                                  << qint64(0) << true;
    QTest::newRow("time beyond an int of milliseconds")
        << QStringList{"--reply-timeout", "999999999m"} << 0 << qint64(0) << qint64(0) << true;
    QTest::newRow("size that overflows")
        << QStringList{"--reply-limit", "999999999999999G"} << 0 << qint64(0) << qint64(0) << true;
    QTest::newRow("value missing")
        << QStringList{"--reply-limit"} << 0 << qint64(0) << qint64(0) << true;
    QTest::newRow("unknown option")
        << QStringList{"--verbose"} << 0 << qint64(0) << qint64(0) << true;
}

void tst_CommandLineOptions::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, timeoutMs);
    QFETCH(qint64, totalMs);
    QFETCH(qint64, limitBytes);
    QFETCH(bool, failed);

    const CommandLineOptions::Parsed parsed =
        CommandLineOptions::parse(QStringList{QStringLiteral("mailsonde")} + arguments);
    QCOMPARE(!parsed.error.isEmpty(), failed);
    if (failed)
        return;
    QCOMPARE(parsed.bounds.replyTimeoutMs, timeoutMs);
    QCOMPARE(parsed.bounds.replyTotalMs, totalMs);
    QCOMPARE(parsed.bounds.replyLimitBytes, limitBytes);
}

QTEST_APPLESS_MAIN(tst_CommandLineOptions)
#include "tst_CommandLineOptions.moc"
