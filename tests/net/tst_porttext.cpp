#include "PortText.h"
#include "SocketApi.h"

#include <QTest>

// Port texts as users type them into a port box.
class tst_PortText : public QObject
{
    Q_OBJECT

private slots:
    void resolve_data();
    void resolve();
    void serviceNames();
};

void tst_PortText::resolve_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("port");

    QTest::newRow("number") << "8080" << int(PortText::Ok) << 8080;
    QTest::newRow("blanks around") << " \t110  " << int(PortText::Ok) << 110;
    QTest::newRow("zero") << "0" << int(PortText::Ok) << 0;
    QTest::newRow("highest") << "65535" << int(PortText::Ok) << 65535;
    QTest::newRow("leading zeros") << "0025" << int(PortText::Ok) << 25;
    QTest::newRow("empty") << "" << int(PortText::Empty) << 0;
    QTest::newRow("only blanks") << "   " << int(PortText::Empty) << 0;
    QTest::newRow("too large") << "65536" << int(PortText::OutOfRange) << 0;
    QTest::newRow("far too large") << "99999999999999999999" << int(PortText::OutOfRange) << 0;
    QTest::newRow("trailing letters") << "80ab" << int(PortText::Unknown) << 0;
    QTest::newRow("negative") << "-1" << int(PortText::Unknown) << 0;
    QTest::newRow("blank inside") << "80 80" << int(PortText::Unknown) << 0;
    QTest::newRow("no such service") << "no-such-service-here" << int(PortText::Unknown) << 0;
    QTest::newRow("service name cut by a NUL")
        << QString::fromLatin1("http\0x", 6) << int(PortText::Unknown) << 0;
    QTest::newRow("service name with a letter beyond ASCII")
        << QStringLiteral("http\u00e9") << int(PortText::Unknown) << 0;
}

void tst_PortText::resolve()
{
    QFETCH(QString, text);
    QFETCH(int, status);
    QFETCH(int, port);

    const PortText result = PortText::resolve(text);
    QCOMPARE(int(result.status), status);
    QCOMPARE(int(result.port), port);
}

void tst_PortText::serviceNames()
{
    // The services database is part of the system; a machine without one has no names to find.
    if (!SocketApi::serviceTcpPort("pop3"))
        QSKIP("the system's services database does not list pop3");
    const PortText result = PortText::resolve(QStringLiteral("  pop3 "));
    QCOMPARE(int(result.status), int(PortText::Ok));
    QCOMPARE(int(result.port), 110);
}

QTEST_GUILESS_MAIN(tst_PortText)
#include "tst_porttext.moc"
