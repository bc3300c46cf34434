#include "ServicePort.h"

#include <QTest>

class tst_ServicePort : public QObject
{
    Q_OBJECT

private slots:
    void portFromText_data();
    void portFromText();
};

void tst_ServicePort::portFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port"); // 0: no port

    QTest::newRow("number") << "110" << 110;
    QTest::newRow("lowest") << "1" << 1;
    QTest::newRow("highest") << "65535" << 65535;
    QTest::newRow("leading zeros") << "00995" << 995;
    QTest::newRow("blanks around") << " \t8080 " << 8080;
    QTest::newRow("pop3") << "pop3" << 110;
    QTest::newRow("pop3s") << "pop3s" << 995;
    QTest::newRow("service name in capitals, blanks around") << " POP3S " << 995;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("too large") << "65536" << 0;
    QTest::newRow("far too large") << "99999999999999999999" << 0;
    QTest::newRow("signed") << "+110" << 0;
    QTest::newRow("negative") << "-1" << 0;
    QTest::newRow("inner blank") << "1 10" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("blanks only") << "   " << 0;
    QTest::newRow("unknown service") << "imap" << 0;
    QTest::newRow("service name, NUL, more") << QString::fromLatin1("pop3\0x", 6) << 0;
    QTest::newRow("number, NUL, more") << QString::fromLatin1("110\0"
                                                              "1",
                                                              5)
                                       << 0;
    QTest::newRow("non-ASCII digits") << QString::fromUtf8("١١٠") << 0;
}

void tst_ServicePort::portFromText()
{
    QFETCH(QString, text);
    QFETCH(int, port);

    const std::optional<int> result = ::portFromText(text);
    QCOMPARE(result.value_or(0), port);
}

QTEST_APPLESS_MAIN(tst_ServicePort)
#include "tst_ServicePort.moc"
