#include "HostPortText.h"
#include "ListeningSockets.h"
#include "SocketApi.h"

#include <QTest>

// Remote hosts and ports as users write them, and the numeric addresses the sockets take.
class tst_HostPortText : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void numericAddresses_data();
    void numericAddresses();
    void listenerAddresses_data();
    void listenerAddresses();
};

void tst_HostPortText::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("portRequired");
    QTest::addColumn<QString>("host"); // empty: refused
    QTest::addColumn<QString>("port");

    QTest::newRow("name and port") << "mail:110" << true << "mail"
                                   << "110";
    QTest::newRow("IPv4 and port") << " 127.0.0.1:25 " << true << "127.0.0.1"
                                   << "25";
    QTest::newRow("IPv6 and port") << "[::1]:8080" << true << "::1"
                                   << "8080";
    QTest::newRow("link-local and port") << "[fe80::1%lo]:http" << true << "fe80::1%lo"
                                         << "http";
    QTest::newRow("IPv6 in brackets, no port") << "[2001:db8::7]" << false << "2001:db8::7"
                                               << "";
    QTest::newRow("bare IPv6") << "2001:db8::7" << false << "2001:db8::7"
                               << "";
    QTest::newRow("bare link-local") << "fe80::1%lo" << false << "fe80::1%lo"
                                     << "";
    QTest::newRow("name alone") << "localhost" << false << "localhost"
                                << "";
    QTest::newRow("bare IPv6 with a port is ambiguous") << "::1:80" << true << ""
                                                        << "";
    QTest::newRow("bare IPv6 where a port is needed") << "2001:db8::7" << true << ""
                                                      << "";
    QTest::newRow("brackets without port where one is needed") << "[::1]" << true << ""
                                                               << "";
    QTest::newRow("bracket left open") << "[::1:80" << false << ""
                                       << "";
    QTest::newRow("name in brackets") << "[mail]:80" << false << ""
                                      << "";
    QTest::newRow("IPv4 in brackets") << "[127.0.0.1]:80" << false << ""
                                      << "";
    QTest::newRow("junk after brackets") << "[::1]x80" << false << ""
                                         << "";
    QTest::newRow("colon without port") << "[::1]:" << false << ""
                                        << "";
    QTest::newRow("name with empty port") << "mail:" << false << ""
                                          << "";
    QTest::newRow("no host") << ":110" << true << ""
                             << "";
    QTest::newRow("empty brackets") << "[]:110" << true << ""
                                    << "";
    QTest::newRow("empty") << "" << false << ""
                           << "";
}

void tst_HostPortText::split()
{
    QFETCH(QString, text);
    QFETCH(bool, portRequired);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QString error;
    const auto split = HostPortText::split(text, portRequired, &error);
    if (host.isEmpty()) {
        QVERIFY(!split);
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY2(split, qPrintable(error));
    QCOMPARE(split->Host, host);
    QCOMPARE(split->Port, port);
}

void tst_HostPortText::numericAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address"); // empty: not numeric

    QTest::newRow("IPv4") << "127.0.0.1"
                          << "127.0.0.1";
    QTest::newRow("IPv6") << "::1"
                          << "::1";
    QTest::newRow("IPv6 in brackets") << " [::1] "
                                      << "::1";
    QTest::newRow("all IPv6") << "::"
                              << "::";
    QTest::newRow("IPv4-mapped is IPv4") << "::ffff:127.0.0.1"
                                         << "127.0.0.1";
    QTest::newRow("IPv4-mapped in brackets") << "[::ffff:192.0.2.9]"
                                             << "192.0.2.9";
    QTest::newRow("link-local with an interface") << "fe80::1%lo"
                                                  << "fe80::1%lo";
    QTest::newRow("unknown interface") << "fe80::1%no-such-interface"
                                       << "";
    QTest::newRow("empty scope") << "fe80::1%"
                                 << "";
    QTest::newRow("short IPv4 form is a name") << "127.1"
                                               << "";
    QTest::newRow("name") << "localhost"
                          << "";
    QTest::newRow("IPv4 in brackets") << "[127.0.0.1]"
                                      << "";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_HostPortText::numericAddresses()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    const auto parsed = SocketApi::parseNumericAddress(text);
    if (address.isEmpty()) {
        QVERIFY(!parsed);
        return;
    }
    QVERIFY(parsed);
    QCOMPARE(parsed->toString(), address);
}

void tst_HostPortText::listenerAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("addresses"); // empty: refused

    QTest::newRow("empty is all IPv4") << "" << QStringList{"0.0.0.0"};
    QTest::newRow("one") << " ::1 " << QStringList{"::1"};
    QTest::newRow("the default") << "0.0.0.0 ::1" << QStringList{"0.0.0.0", "::1"};
    QTest::newRow("commas") << "127.0.0.1,[::1]" << QStringList{"127.0.0.1", "::1"};
    QTest::newRow("twice the same") << "::1 ::1" << QStringList{"::1"};
    QTest::newRow("the most") << "127.0.0.1 127.0.0.2 ::1 ::"
                              << QStringList{"127.0.0.1", "127.0.0.2", "::1", "::"};
    QTest::newRow("too many") << "127.0.0.1 127.0.0.2 127.0.0.3 ::1 ::" << QStringList{};
    QTest::newRow("a name") << "0.0.0.0 localhost" << QStringList{};
}

void tst_HostPortText::listenerAddresses()
{
    QFETCH(QString, text);
    QFETCH(QStringList, addresses);
    const auto parsed = ListeningSockets::parse(text);
    if (addresses.isEmpty()) {
        QVERIFY(!parsed);
        return;
    }
    QVERIFY(parsed);
    QStringList texts;
    for (const QHostAddress& a : *parsed)
        texts << a.toString();
    QCOMPARE(texts, addresses);
}

QTEST_GUILESS_MAIN(tst_HostPortText)
#include "tst_hostporttext.moc"
