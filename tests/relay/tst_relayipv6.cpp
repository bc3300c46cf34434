#include "FakeNameResolver.h"
#include "LoopbackIPv6.h"
#include "PairBook.h"
#include "ProgramObjects.h"
#include "RelayFixture.h"
#include "StatusPanels.h"
#include "TLog.h"
#include "TMain.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

// The relay over both families: every kind of remote address (IPv4, IPv6 in and out of brackets,
// names that resolve to IPv6 only, to both, or to a first address that is dead, the port in the
// address box, an IPv4-mapped address) through every kind of listener (the default, an IPv6
// address, all IPv6 addresses, an IPv4 address), with every byte checked both ways, the pair's
// addresses as the log keeps them and the status bar's newest peer.
class TestRelayIPv6 : public QObject
{
    Q_OBJECT

private slots:
    void bytesBothWays_data();
    void bytesBothWays();
    void listenerTakesOnlyItsAddresses_data();
    void listenerTakesOnlyItsAddresses();
    void unreachableNameNamesEveryAddress();
};

namespace {

constexpr qsizetype kBytesEachWay = 200 * 1024;
const QHostAddress kV4(QHostAddress::LocalHost);
const QHostAddress kV6(QHostAddress::LocalHostIPv6);

QByteArray randomBytes(quint32 seed, qsizetype size)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(random.bounded(256));
    return bytes;
}

// Reads a socket until Size bytes have come or the wait's bound has passed.
QByteArray readAtLeast(QTcpSocket& socket, qsizetype size)
{
    QByteArray got;
    waitFor([&] {
        got += socket.readAll();
        return got.size() >= size || socket.state() != QAbstractSocket::ConnectedState;
    });
    got += socket.readAll();
    return got;
}

bool connectsTo(const QHostAddress& address, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    waitFor([&] {
        return socket.state() == QAbstractSocket::ConnectedState ||
               socket.state() == QAbstractSocket::UnconnectedState;
    });
    return socket.state() == QAbstractSocket::ConnectedState;
}

} // namespace

void TestRelayIPv6::bytesBothWays_data()
{
    QTest::addColumn<QString>("remoteText"); // %1 stands for the remote port
    QTest::addColumn<bool>("remoteIPv6");    // the family the remote listens on
    QTest::addColumn<QString>("bind");
    QTest::addColumn<bool>("clientIPv6");
    QTest::addColumn<bool>("needsIPv6");

    struct Remote
    {
        const char* name;
        const char* text;
        bool ipv6;
        bool needsIPv6;
    };
    const Remote remotes[] = {
        {"IPv4", "127.0.0.1", false, false},
        {"[::1]", "[::1]", true, true},
        {"bare ::1", "::1", true, true},
        {"name to ::1 only", "v6only.test", true, true},
        {"name to both", "both.test", true, true},
        {"name whose first address is dead", "dead-first.test", false, true},
        {"port in the address box", "[::1]:%1", true, true},
        {"IPv4-mapped", "[::ffff:127.0.0.1]", false, true},
    };
    struct Listener
    {
        const char* name;
        const char* bind;
        bool clientIPv6;
    };
    const Listener listeners[] = {
        {"default, IPv4 client", "0.0.0.0 ::1", false},
        {"default, IPv6 client", "0.0.0.0 ::1", true},
        {"--bind ::1", "::1", true},
        {"--bind ::", "::", true},
        {"--bind 127.0.0.1", "127.0.0.1", false},
    };
    for (const Remote& r : remotes) {
        for (const Listener& l : listeners) {
            QTest::addRow("%s through %s", r.name, l.name)
                << QString::fromLatin1(r.text) << r.ipv6 << QString::fromLatin1(l.bind)
                << l.clientIPv6 << (r.needsIPv6 || l.clientIPv6);
        }
    }
}

void TestRelayIPv6::bytesBothWays()
{
    QFETCH(QString, remoteText);
    QFETCH(bool, remoteIPv6);
    QFETCH(QString, bind);
    QFETCH(bool, clientIPv6);
    QFETCH(bool, needsIPv6);
    if (needsIPv6 && !HasIPv6Loopback())
        QSKIP(kNoIPv6Loopback);

    QTcpServer remote;
    QVERIFY(remote.listen(remoteIPv6 ? kV6 : kV4));
    InstalledFakeResolver resolver;
    resolver->set(QStringLiteral("v6only.test"), {kV6});
    resolver->set(QStringLiteral("both.test"), {kV4, kV6});
    // Nothing listens on ::1 at the remote's port: the first address is refused.
    resolver->set(QStringLiteral("dead-first.test"), {kV6, kV4});

    RelayFixture app(2);
    Main->BindAddress = bind;
    const QString remotePort = QString::number(remote.serverPort());
    const bool portInBox = remoteText.contains(QLatin1String("%1"));
    // With the port in the address box, the port box holds a port nobody listens on.
    const quint16 port = app.listen(portInBox ? remoteText.arg(remotePort) : remoteText,
                                    portInBox ? QStringLiteral("1") : remotePort);
    QVERIFY2(port != 0, qPrintable(app.errorBoxes.join(QLatin1Char('\n'))));

    QTcpSocket client;
    client.connectToHost(clientIPv6 ? kV6 : kV4, port);
    QVERIFY(waitFor([&] { return remote.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> far(remote.nextPendingConnection());
    QVERIFY(app.waitForOpened());

    const QByteArray up = randomBytes(1, kBytesEachWay);
    const QByteArray down = randomBytes(2, kBytesEachWay);
    client.write(up);
    const QByteArray gotUp = readAtLeast(*far, up.size());
    QCOMPARE(gotUp.size(), up.size());
    QVERIFY(gotUp == up);
    far->write(down);
    const QByteArray gotDown = readAtLeast(client, down.size());
    QCOMPARE(gotDown.size(), down.size());
    QVERIFY(gotDown == down);

    // The pair's far ends as the log keeps them: an IPv4-mapped remote is IPv4.
    const qsizetype opened = app.entriesTitled("Connection Opened").constFirst();
    const PairEndpoints ends = Log->Pairs().endpoints(app.store().entryOrigin(opened).pair);
    QVERIFY(ends.localKnown && ends.remoteKnown);
    QCOMPARE(ends.localIPv6, clientIPv6);
    QCOMPARE(ends.remoteIPv6, remoteIPv6);
    QCOMPARE(ends.remotePort, remote.serverPort());
    if (!remoteIPv6)
        QCOMPARE(ends.remoteAddress, kV4.toIPv4Address());
    const QString peer = clientIPv6 ? QStringLiteral("::1") : QStringLiteral("127.0.0.1");
    QVERIFY(waitFor([&] { return Main->StatusBar->PanelText(3) == peer; }));
}

void TestRelayIPv6::listenerTakesOnlyItsAddresses_data()
{
    QTest::addColumn<QString>("bind");
    QTest::addColumn<bool>("takesIPv4");
    QTest::addColumn<bool>("takesIPv6");
    QTest::newRow("default") << "0.0.0.0 ::1" << true << true;
    QTest::newRow("--bind ::1") << "::1" << false << true;
    QTest::newRow("--bind ::") << "::" << false << true;
    QTest::newRow("--bind 127.0.0.1") << "127.0.0.1" << true << false;
    QTest::newRow("--bind 0.0.0.0") << "0.0.0.0" << true << false;
}

void TestRelayIPv6::listenerTakesOnlyItsAddresses()
{
    QFETCH(QString, bind);
    QFETCH(bool, takesIPv4);
    QFETCH(bool, takesIPv6);
    if (!HasIPv6Loopback())
        QSKIP(kNoIPv6Loopback);
    QTcpServer remote;
    QVERIFY(remote.listen(kV4));
    RelayFixture app(2);
    Main->BindAddress = bind;
    const quint16 port = app.listen(QStringLiteral("127.0.0.1"), remote.serverPort());
    QVERIFY(port != 0);
    QCOMPARE(connectsTo(kV4, port), takesIPv4);
    QCOMPARE(connectsTo(kV6, port), takesIPv6);
    // One session: Cancel gives up every address at once.
    app.clickListen();
    QCOMPARE(Main->ListenTag(), 0);
    QVERIFY(!connectsTo(kV4, port));
    QVERIFY(!connectsTo(kV6, port));
}

void TestRelayIPv6::unreachableNameNamesEveryAddress()
{
    if (!HasIPv6Loopback())
        QSKIP(kNoIPv6Loopback);
    const quint16 refused = refusingPort();
    InstalledFakeResolver resolver;
    resolver->set(QStringLiteral("nowhere.test"), {kV4, kV6});
    RelayFixture app(2);
    const quint16 port = app.listen(QStringLiteral("nowhere.test"), refused);
    QVERIFY(port != 0);
    QTcpSocket client;
    client.connectToHost(kV4, port);
    QVERIFY(waitFor([&] { return !app.entriesTitled("Error: Remote not reached").isEmpty(); }));
    const qsizetype i = app.entriesTitled("Error: Remote not reached").constFirst();
    const QByteArray text = app.store().entry(i).data;
    // Both addresses, IPv6 first, each with its reason; ::1 at a port bound on IPv4 only is
    // refused as well.
    QVERIFY2(
        text.startsWith(QStringLiteral("Remote not reached: [::1]:%1: ").arg(refused).toUtf8()),
        text.constData());
    QVERIFY2(text.contains(QStringLiteral("; 127.0.0.1:%1: ").arg(refused).toUtf8()),
             text.constData());
    // The local peer sees the end of the stream.
    QVERIFY(waitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
}

QTEST_MAIN(TestRelayIPv6)
#include "tst_relayipv6.moc"
