#include "ClientHelloDetection.h"

#include <QTest>

using ClientHelloDetection::Verdict;

Q_DECLARE_METATYPE(ClientHelloDetection::Verdict)

class tst_ClientHelloDetection : public QObject
{
    Q_OBJECT

private slots:
    void verdict_data();
    void verdict();
    void everyCutOfAHello();
};

void tst_ClientHelloDetection::verdict_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Verdict>("expected");

    QTest::newRow("nothing yet") << QByteArray() << Verdict::NeedMoreBytes;
    QTest::newRow("TLS 1.0 record")
        << QByteArray("\x16\x03\x01\x00\xc8\x01", 6) << Verdict::ClientHello;
    QTest::newRow("TLS 1.3 record version")
        << QByteArray("\x16\x03\x04\x00\x05\x01\x00", 7) << Verdict::ClientHello;
    QTest::newRow("largest record")
        << QByteArray("\x16\x03\x03\x40\x00\x01", 6) << Verdict::ClientHello;
    QTest::newRow("record too long")
        << QByteArray("\x16\x03\x03\x40\x01\x01", 6) << Verdict::NotClientHello;
    QTest::newRow("length high byte too large")
        << QByteArray("\x16\x03\x03\x41", 4) << Verdict::NotClientHello;
    QTest::newRow("empty record") << QByteArray("\x16\x03\x03\x00\x00\x01", 6)
                                  << Verdict::NotClientHello;
    QTest::newRow("SSL 3.0") << QByteArray("\x16\x03\x00", 3) << Verdict::NotClientHello;
    QTest::newRow("version 3.5") << QByteArray("\x16\x03\x05", 3) << Verdict::NotClientHello;
    QTest::newRow("ServerHello") << QByteArray("\x16\x03\x03\x00\x30\x02", 6)
                                 << Verdict::NotClientHello;
    QTest::newRow("application data")
        << QByteArray("\x17\x03\x03\x00\x30", 5) << Verdict::NotClientHello;
    QTest::newRow("a command") << QByteArray("STLS\r\n") << Verdict::NotClientHello;
    QTest::newRow("one byte of a hello") << QByteArray("\x16", 1) << Verdict::NeedMoreBytes;
    QTest::newRow("header without the type")
        << QByteArray("\x16\x03\x01\x02\x00", 5) << Verdict::NeedMoreBytes;
}

void tst_ClientHelloDetection::verdict()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Verdict, expected);

    QCOMPARE(ClientHelloDetection::classify(bytes), expected);
}

void tst_ClientHelloDetection::everyCutOfAHello()
{
    const QByteArray hello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
    for (qsizetype cut = 0; cut <= hello.size(); ++cut) {
        const Verdict expected = cut < ClientHelloDetection::kDecidingBytes ? Verdict::NeedMoreBytes
                                                                            : Verdict::ClientHello;
        QCOMPARE(ClientHelloDetection::classify(QByteArrayView(hello).first(cut)), expected);
    }
}

QTEST_GUILESS_MAIN(tst_ClientHelloDetection)
#include "tst_ClientHelloDetection.moc"
