#include "ConnectRace.h"
#include "FakeNameResolver.h"
#include "LoopbackIPv6.h"
#include "SocketApi.h"
#include "TWSocket.h"
#include "TWSocketClient.h"
#include "TWSocketServer.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

// Connects over every address of a name and listeners on several addresses: the order in which
// the addresses are tried, the text that names every failure, a first address that never
// answers, IPv4-mapped addresses shown as IPv4, and listeners of both families as one session.
class tst_ConnectRace : public QObject
{
    Q_OBJECT

private slots:
    void interleavedOrder_data();
    void interleavedOrder();
    void describesEveryFailure();
    void everyAddressRefusedNamesEach();
    void deadFirstAddressLosesToTheNext();
    void boundEndsEveryAttempt();
    void unknownNameFailsTheLookup();
    void numericLookupsTakeBothFamilies_data();
    void numericLookupsTakeBothFamilies();
    void mappedPeerShownAsIPv4();

    void listenerOnSeveralAddressesIsOneSession();
    void allIPv6AddressesLeaveIPv4Alone();
    void portTakenOnOneAddressListensOnNone();
};

namespace {

constexpr int kWaitMs = 30000;

QHostAddress v4(const char* text)
{
    return QHostAddress(QString::fromLatin1(text));
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

// A port with nothing listening on it on either loopback address, held bound so that nobody
// takes it meanwhile.
struct RefusingPort
{
    RefusingPort()
    {
        v4fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(v4fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(v4fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
        if (HasIPv6Loopback()) {
            v6fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int on = 1;
            ::setsockopt(v6fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            sockaddr_in6 sa6{};
            sa6.sin6_family = AF_INET6;
            sa6.sin6_addr = in6addr_loopback;
            sa6.sin6_port = htons(port);
            ::bind(v6fd, reinterpret_cast<sockaddr*>(&sa6), sizeof sa6);
        }
    }
    ~RefusingPort()
    {
        ::close(v4fd);
        if (v6fd >= 0)
            ::close(v6fd);
    }
    int v4fd = -1;
    int v6fd = -1;
    quint16 port = 0;
};

// A listener on ::1 whose queue of pending connections is full, so that the system drops every
// further SYN: a connect to it neither succeeds nor fails, as with a host that has gone.
struct SilentIPv6Listener
{
    explicit SilentIPv6Listener(quint16 port)
    {
        fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_addr = in6addr_loopback;
        sa.sin6_port = htons(port);
        ok = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd, 0) == 0;
        for (int i = 0; ok && i < 3; ++i) {
            const int filler = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
            fillers.push_back(filler);
        }
        // The first fillers take the queue; later SYNs, ours among them, are dropped.
        QTest::qWait(50);
    }
    ~SilentIPv6Listener()
    {
        for (int f : fillers)
            ::close(f);
        ::close(fd);
    }
    int fd = -1;
    bool ok = false;
    std::vector<int> fillers;
};

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

struct Outcome
{
    int connected = -1; // the error of OnSessionConnected, -1 before it fired
    bool closed = false;
    int lookups = 0;
};

void wire(TWSocket& socket, Outcome& outcome)
{
    socket.OnDnsLookupDone = [&outcome](TWSocket* s, quint16 error) {
        ++outcome.lookups;
        if (error == 0)
            s->ConnectToAny(s->DnsResults());
    };
    socket.OnSessionConnected = [&outcome](TWSocket*, quint16 error) { outcome.connected = error; };
    socket.OnSessionClosed = [&outcome](TWSocket*, quint16) { outcome.closed = true; };
}

} // namespace

void tst_ConnectRace::interleavedOrder_data()
{
    QTest::addColumn<QList<QHostAddress>>("given");
    QTest::addColumn<QList<QHostAddress>>("tried");

    const QHostAddress a4 = v4("192.0.2.1"), b4 = v4("192.0.2.2"), c4 = v4("192.0.2.3");
    const QHostAddress a6 = v4("2001:db8::1"), b6 = v4("2001:db8::2");
    QTest::newRow("IPv4 first as given") << QList{a4, b4, a6, b6} << QList{a6, a4, b6, b4};
    QTest::newRow("IPv6 first as given") << QList{a6, b6, a4} << QList{a6, a4, b6};
    QTest::newRow("IPv6 only") << QList{a6, b6} << QList{a6, b6};
    QTest::newRow("IPv4 only") << QList{a4, b4, c4} << QList{a4, b4, c4};
    QTest::newRow("duplicates and a mapped address")
        << QList{a4, v4("::ffff:192.0.2.1"), a6, a6, c4} << QList{a6, a4, c4};
    QTest::newRow("nothing") << QList<QHostAddress>{} << QList<QHostAddress>{};
}

void tst_ConnectRace::interleavedOrder()
{
    QFETCH(QList<QHostAddress>, given);
    QFETCH(QList<QHostAddress>, tried);
    QCOMPARE(ConnectRace::Interleaved(given), tried);
}

void tst_ConnectRace::describesEveryFailure()
{
    using A = ConnectRace::Attempt;
    QCOMPARE(ConnectRace::Describe({A{v4("127.0.0.1"), 111, "Connection refused"}}, 80),
             QStringLiteral("Connection refused"));
    QCOMPARE(
        ConnectRace::Describe({A{v4("::1"), 111, "Connection refused"},
                               A{v4("127.0.0.1"), 110, "Connection timed out"}},
                              8080),
        QStringLiteral("[::1]:8080: Connection refused; 127.0.0.1:8080: Connection timed out"));
}

void tst_ConnectRace::everyAddressRefusedNamesEach()
{
    InstalledFakeResolver resolver;
    RefusingPort port;
    const bool ipv6 = HasIPv6Loopback();
    // Given IPv4 first, tried IPv6 first.
    resolver->set(QStringLiteral("refused.test"),
                  ipv6 ? QList{v4("127.0.0.1"), v4("::1")} : QList{v4("127.0.0.1")});
    TWSocket socket(nullptr);
    Outcome outcome;
    wire(socket, outcome);
    socket.SetPort(QString::number(port.port));
    socket.DnsLookup(QStringLiteral("refused.test"));
    QVERIFY(waitUntil([&] { return outcome.closed; }));
    QVERIFY(outcome.connected > 0);
    const QString refused = SocketApi::errorText(ECONNREFUSED);
    const QString expected =
        ipv6 ? QStringLiteral("[::1]:%1: %2; 127.0.0.1:%1: %2").arg(port.port).arg(refused)
             : refused;
    QCOMPARE(socket.LastErrorText(), expected);
    QCOMPARE(resolver->asked(), QStringList{QStringLiteral("refused.test")});
    if (!ipv6)
        QSKIP(kNoIPv6Loopback);
}

void tst_ConnectRace::deadFirstAddressLosesToTheNext()
{
    if (!HasIPv6Loopback())
        QSKIP(kNoIPv6Loopback);
    QTcpServer live;
    QVERIFY(live.listen(QHostAddress::LocalHost));
    SilentIPv6Listener dead(live.serverPort());
    QVERIFY(dead.ok);
    InstalledFakeResolver resolver;
    resolver->set(QStringLiteral("dead-first.test"), {v4("::1"), v4("127.0.0.1")});

    const int before = openDescriptors();
    auto socket = std::make_unique<TWSocket>(nullptr);
    Outcome outcome;
    wire(*socket, outcome);
    socket->SetPort(QString::number(live.serverPort()));
    socket->DnsLookup(QStringLiteral("dead-first.test"));
    QVERIFY(waitUntil([&] { return outcome.connected >= 0; }));
    QCOMPARE(outcome.connected, 0);
    QCOMPARE(socket->Addr(), QStringLiteral("127.0.0.1"));
    QCOMPARE(socket->PeerAddr(), QStringLiteral("127.0.0.1"));
    QVERIFY(waitUntil([&] { return live.hasPendingConnections(); }));
    // The attempt on ::1 that never answered is closed: the winner and the connection the
    // listener accepted are the two descriptors more.
    QCOMPARE(openDescriptors(), before + 2);

    // Bytes both ways over the winner.
    std::unique_ptr<QTcpSocket> far(live.nextPendingConnection());
    QByteArray got;
    socket->OnDataAvailable = [&got](TWSocket* s, quint16) { got += s->ReceiveStr(); };
    socket->SendStr("ping");
    QVERIFY(waitUntil([&] { return far->bytesAvailable() >= 4 || far->waitForReadyRead(10); }));
    QCOMPARE(far->readAll(), QByteArray("ping"));
    far->write("pong");
    QVERIFY(waitUntil([&] { return got == "pong"; }));
    socket.reset();
}

void tst_ConnectRace::boundEndsEveryAttempt()
{
    if (!HasIPv6Loopback())
        QSKIP(kNoIPv6Loopback);
    RefusingPort port;
    ::close(port.v6fd);
    port.v6fd = -1;
    SilentIPv6Listener dead(port.port);
    QVERIFY(dead.ok);
    // The bound below the head start: the first attempt is cut off by it, and the two others
    // are never started.
    ConnectRace race(nullptr);
    race.setBound(std::chrono::milliseconds(100));
    bool won = false;
    int lostError = 0;
    QList<ConnectRace::Attempt> attempts;
    race.start(
        {v4("::1"), v4("127.0.0.1"), v4("::1")}, port.port, true,
        [&](int fd, const QHostAddress&) {
            won = true;
            ::close(fd);
        },
        [&](int error, const QList<ConnectRace::Attempt>& all) {
            lostError = error;
            attempts = all;
        });
    QVERIFY(waitUntil([&] { return won || lostError != 0; }));
    QVERIFY(!won);
    QCOMPARE(lostError, ETIMEDOUT);
    QCOMPARE(attempts.size(), 3);
    QCOMPARE(attempts[0].Reason, SocketApi::errorText(ETIMEDOUT));
    QCOMPARE(attempts[1].Reason, QStringLiteral("not tried within 0.1 s"));
    QCOMPARE(attempts[2].Reason, QStringLiteral("not tried within 0.1 s"));
    QVERIFY(!race.running());
}

void tst_ConnectRace::unknownNameFailsTheLookup()
{
    InstalledFakeResolver resolver;
    TWSocket socket(nullptr);
    Outcome outcome;
    wire(socket, outcome);
    quint16 lookupError = 0;
    socket.OnDnsLookupDone = [&](TWSocket*, quint16 error) {
        ++outcome.lookups;
        lookupError = error;
    };
    socket.DnsLookup(QStringLiteral("nowhere.test"));
    QVERIFY(waitUntil([&] { return outcome.lookups == 1; }));
    QCOMPARE(lookupError, kErrHostNotFound);
    QCOMPARE(socket.LastErrorText(), QStringLiteral("Host not found"));
}

void tst_ConnectRace::numericLookupsTakeBothFamilies_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("result");
    QTest::newRow("IPv4") << "127.0.0.1"
                          << "127.0.0.1";
    QTest::newRow("IPv6") << "::1"
                          << "::1";
    QTest::newRow("IPv6 in brackets") << "[::1]"
                                      << "::1";
    QTest::newRow("IPv4-mapped") << "[::ffff:127.0.0.1]"
                                 << "127.0.0.1";
}

void tst_ConnectRace::numericLookupsTakeBothFamilies()
{
    QFETCH(QString, host);
    QFETCH(QString, result);
    // A resolver that knows no name: a numeric address never reaches it.
    InstalledFakeResolver resolver;
    TWSocket socket(nullptr);
    int lookups = 0;
    socket.OnDnsLookupDone = [&](TWSocket*, quint16 error) { lookups += error == 0 ? 1 : 100; };
    socket.DnsLookup(host);
    QCOMPARE(lookups, 1);
    QCOMPARE(socket.DnsResult(), result);
    QCOMPARE(socket.DnsResults().size(), 1);
    QVERIFY(resolver->asked().isEmpty());
}

void tst_ConnectRace::mappedPeerShownAsIPv4()
{
    if (!HasIPv6Loopback())
        QSKIP(kNoIPv6Loopback);
    QTcpServer live;
    QVERIFY(live.listen(QHostAddress::LocalHost));
    TWSocket socket(nullptr);
    Outcome outcome;
    wire(socket, outcome);
    socket.SetPort(QString::number(live.serverPort()));
    socket.DnsLookup(QStringLiteral("::ffff:127.0.0.1"));
    QVERIFY(waitUntil([&] { return outcome.connected >= 0; }));
    QCOMPARE(outcome.connected, 0);
    QCOMPARE(socket.PeerAddr(), QStringLiteral("127.0.0.1"));
    QHostAddress address;
    quint16 port = 0;
    QVERIFY(socket.PeerEndpoint(&address, &port));
    QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
    QCOMPARE(address, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(port, live.serverPort());
}

namespace {

struct Listener
{
    TWSocketServer server{nullptr};
    QStringList peers;
    QList<QByteArray> received;

    explicit Listener(const QString& addr)
    {
        server.SetAddr(addr);
        server.SetPort(QStringLiteral("0"));
        server.OnClientConnect = [this](TWSocketServer*, TWSocketClient* c, quint16) {
            peers << c->PeerAddr();
            c->OnDataAvailable = [this](TWSocket* s, quint16) { received << s->ReceiveStr(); };
        };
    }
};

bool connects(const QHostAddress& address, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    bool up = false;
    const bool settled = QTest::qWaitFor(
        [&] {
            up = socket.state() == QAbstractSocket::ConnectedState;
            return up || socket.state() == QAbstractSocket::UnconnectedState;
        },
        kWaitMs);
    return settled && up;
}

} // namespace

void tst_ConnectRace::listenerOnSeveralAddressesIsOneSession()
{
    if (!HasIPv6Loopback())
        QSKIP(kNoIPv6Loopback);
    Listener l(QStringLiteral("127.0.0.1, ::1"));
    int closed = 0;
    l.server.OnSessionClosed = [&](TWSocketServer*, quint16) { ++closed; };
    l.server.Listen();
    QVERIFY(l.server.Listening());
    const quint16 port = l.server.LocalPort();
    QVERIFY(port != 0);
    for (const QHostAddress& peer :
         {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        QTcpSocket client;
        client.connectToHost(peer, port);
        QVERIFY(client.waitForConnected(kWaitMs));
        client.write("from " + peer.toString().toLatin1());
        QVERIFY(waitUntil([&] {
            return l.received.size() == l.peers.size() && !l.peers.isEmpty() &&
                   l.received.last().startsWith("from " + peer.toString().toLatin1());
        }));
    }
    QCOMPARE(l.peers, (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("::1")}));
    l.server.Close();
    QCOMPARE(closed, 1);
    QVERIFY(!l.server.Listening());
    QVERIFY(!connects(QHostAddress(QHostAddress::LocalHost), port));
    QVERIFY(!connects(QHostAddress(QHostAddress::LocalHostIPv6), port));
}

void tst_ConnectRace::allIPv6AddressesLeaveIPv4Alone()
{
    if (!HasIPv6Loopback())
        QSKIP(kNoIPv6Loopback);
    Listener l(QStringLiteral("::"));
    l.server.Listen();
    const quint16 port = l.server.LocalPort();
    QVERIFY(connects(QHostAddress(QHostAddress::LocalHostIPv6), port));
    // The IPv6 socket takes IPv6 only, so the same port is still free for IPv4.
    QTcpServer v4;
    QVERIFY(v4.listen(QHostAddress::LocalHost, port));
    QVERIFY(waitUntil([&] { return l.peers == QStringList{QStringLiteral("::1")}; }));
}

void tst_ConnectRace::portTakenOnOneAddressListensOnNone()
{
    if (!HasIPv6Loopback())
        QSKIP(kNoIPv6Loopback);
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHostIPv6));
    const quint16 port = holder.serverPort();
    Listener l(QStringLiteral("127.0.0.1 ::1"));
    l.server.SetPort(QString::number(port));
    try {
        l.server.Listen();
        QFAIL("the listen succeeded on a port in use");
    } catch (const ESocketException& e) {
        QCOMPARE(QString::fromLocal8Bit(e.what()),
                 QStringLiteral("Error %1 in function Bind\n%2 ([::1]:%3)")
                     .arg(EADDRINUSE)
                     .arg(SocketApi::errorText(EADDRINUSE))
                     .arg(port));
    }
    QVERIFY(!l.server.Listening());
    // The IPv4 socket opened before the failure is gone again.
    QVERIFY(!connects(QHostAddress(QHostAddress::LocalHost), port));
}

QTEST_GUILESS_MAIN(tst_ConnectRace)
#include "tst_connectrace.moc"
