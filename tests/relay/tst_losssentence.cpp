#include "LossSentence.h"

#include <QTest>

Q_DECLARE_METATYPE(LossFacts::Side)
Q_DECLARE_METATYPE(LossFacts::Cause)

// The words of the relay's error entries: counts, "at least", one byte or many, and every cause
// for both sides.
class TestLossSentence : public QObject
{
    Q_OBJECT

private slots:
    void loss_data();
    void loss();
    void notReached();
};

void TestLossSentence::loss_data()
{
    using Side = LossFacts::Side;
    using Cause = LossFacts::Cause;
    QTest::addColumn<Side>("sink");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("atLeast");
    QTest::addColumn<Cause>("why");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<QByteArray>("sentence");

    QTest::newRow("local reset, exact")
        << Side::Local << qint64(8) << false << Cause::Reset << QString() << 0
        << QByteArray("8 bytes from the remote were not delivered: the local side reset the "
                      "connection");
    QTest::newRow("remote closed, at least, grouped")
        << Side::Remote << qint64(65536) << true << Cause::Closed << QString() << 0
        << QByteArray("at least 65,536 bytes from the local side were not delivered: the remote "
                      "side closed the connection");
    QTest::newRow("one byte")
        << Side::Local << qint64(1) << false << Cause::Closed << QString() << 0
        << QByteArray("1 byte from the remote was not delivered: the local side closed the "
                      "connection");
    QTest::newRow("at least one byte")
        << Side::Remote << qint64(1) << true << Cause::Reset << QString() << 0
        << QByteArray("at least 1 byte from the local side was not delivered: the remote side "
                      "reset the connection");
    QTest::newRow("nothing lost")
        << Side::Remote << qint64(0) << false << Cause::Reset << QString() << 0
        << QByteArray("no bytes from the local side were lost: the remote side reset the "
                      "connection");
    QTest::newRow("nothing known to be lost")
        << Side::Local << qint64(0) << true << Cause::Reset << QString() << 0
        << QByteArray("no bytes from the remote are known to be lost: the local side reset the "
                      "connection");
    QTest::newRow("millions, stalled")
        << Side::Remote << qint64(12345678) << false << Cause::Stalled << QString() << 10000
        << QByteArray("12,345,678 bytes from the local side were not delivered: the remote side "
                      "took nothing for 10 seconds");
    QTest::newRow("stalled for one second")
        << Side::Local << qint64(999) << false << Cause::Stalled << QString() << 1000
        << QByteArray("999 bytes from the remote were not delivered: the local side took nothing "
                      "for 1 second");
    QTest::newRow("stalled for less than a second")
        << Side::Local << qint64(1000) << false << Cause::Stalled << QString() << 1500
        << QByteArray("1,000 bytes from the remote were not delivered: the local side took "
                      "nothing for 1,500 ms");
    QTest::newRow("failed with a reason")
        << Side::Remote << qint64(100) << true << Cause::Failed
        << QStringLiteral("Connection timed out") << 0
        << QByteArray("at least 100 bytes from the local side were not delivered: the connection "
                      "to the remote side failed: Connection timed out");
    QTest::newRow("failed without a reason")
        << Side::Local << qint64(100) << false << Cause::Failed << QString() << 0
        << QByteArray("100 bytes from the remote were not delivered: the connection to the local "
                      "side failed");
    QTest::newRow("closed by the relay")
        << Side::Local << qint64(4096) << false << Cause::Aborted << QString() << 0
        << QByteArray("4,096 bytes from the remote were not delivered: the relay closed the "
                      "connection to the local side");
}

void TestLossSentence::loss()
{
    QFETCH(LossFacts::Side, sink);
    QFETCH(qint64, bytes);
    QFETCH(bool, atLeast);
    QFETCH(LossFacts::Cause, why);
    QFETCH(QString, detail);
    QFETCH(int, stallMs);
    QFETCH(QByteArray, sentence);
    LossFacts f;
    f.Sink = sink;
    f.Bytes = bytes;
    f.AtLeast = atLeast;
    f.Why = why;
    f.Detail = detail;
    f.Stall = std::chrono::milliseconds(stallMs);
    QCOMPARE(LossSentence(f), sentence);
}

void TestLossSentence::notReached()
{
    QCOMPARE(NotReachedSentence(QStringLiteral("Connection refused")),
             QByteArray("Remote not reached: Connection refused"));
    // The system's reason in another language keeps its characters.
    QCOMPARE(NotReachedSentence(QStringLiteral("Connexion refusée")),
             QByteArray("Remote not reached: Connexion refus\xc3\xa9"
                        "e"));
}

QTEST_APPLESS_MAIN(TestLossSentence)
#include "tst_losssentence.moc"
