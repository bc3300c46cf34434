#include "LoopbackPeer.h"
#include "SocketTestSupport.h"
#include "TWSocketClient.h"
#include "TWSocketServer.h"

#include <QPointer>
#include <QTest>

#include <sys/resource.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace testsupport;

// The listening server against plain peers on 127.0.0.1: listen errors, the client list and its
// order, departures and destruction, the server's own close, background errors in accept and
// departure handling, greetings, and accepting while the process is out of descriptors.
class tst_TWSocketServer : public QObject
{
    Q_OBJECT

private slots:
    void listenErrors_data();
    void listenErrors();
    void listenOnAChosenPort();

    void clientsListedInAcceptOrder();
    void departureThenDestruction();
    void clientCloseEndsTheConnection();
    void closeFiresInsideAndLeavesClients();
    void destructionFiresNothing();

    void errorInAcceptAbortsTheListener();
    void errorInDepartureAbortsTheListener();

    void bannerAndBusyBanner();
    void acceptRecoversWhenDescriptorsReturn();
};

namespace {

// A client class of the test's own, to see that the server creates it and destroys it.
class NamedClient : public TWSocketClient
{
public:
    explicit NamedClient(TWSocketServer* server) : TWSocketClient(server) {}
    ~NamedClient() override
    {
        if (destroyed)
            destroyed->append(PeerAddr() + QLatin1Char('/') + name);
    }
    QString name;
    QStringList* destroyed = nullptr;
};

struct Server
{
    std::unique_ptr<TWSocketServer> server = std::make_unique<TWSocketServer>(nullptr);
    QStringList log;
    std::vector<loopback::Peer> peers;
    // What each client received, by client.
    QHash<TWSocketClient*, QByteArray> received;

    bool listen()
    {
        server->SetAddr(QStringLiteral("127.0.0.1"));
        server->SetPort(QStringLiteral("0"));
        server->OnClientConnect = [this](TWSocketServer* s, TWSocketClient* client, quint16 e) {
            // The new connection is already in the list, at its end.
            const bool listed = s->ClientCount() > 0 && s->Client(s->ClientCount() - 1) == client;
            log << QStringLiteral("connect %1 %2 %3").arg(e).arg(s->ClientCount()).arg(listed);
            client->OnDataAvailable = [this](TWSocket* sock, quint16) {
                received[static_cast<TWSocketClient*>(sock)] += sock->ReceiveStr();
            };
        };
        server->OnClientDisconnect = [this](TWSocketServer* s, TWSocketClient* client, quint16 e) {
            log << QStringLiteral("disconnect %1 %2 %3")
                       .arg(e)
                       .arg(s->ClientCount())
                       .arg(s->Client(0) == client   ? 0
                            : s->Client(1) == client ? 1
                                                     : 2);
        };
        server->OnSessionClosed = [this](TWSocketServer*, quint16 e) {
            log << QStringLiteral("closed %1").arg(e);
        };
        server->OnBgException = [this](TWSocketServer*, const std::exception& e, bool& canClose) {
            log << QStringLiteral("bg %1 %2").arg(QString::fromUtf8(e.what())).arg(canClose);
        };
        server->Listen();
        return server->State() == wsListening && server->LocalPort() != 0;
    }

    // Connects one more peer and waits until the server has handled its accept.
    bool connectPeer()
    {
        // The accept is seen in the events it causes; the count alone may already have moved
        // on when a handler closed the new connection at once.
        const qsizetype before = log.size();
        loopback::Peer peer = loopback::Peer::connectTo(server->LocalPort());
        if (!peer.isValid())
            return false;
        peers.push_back(std::move(peer));
        return waitUntil([&] { return log.size() > before; });
    }
};

bool peerFinishes(loopback::Peer& peer)
{
    return waitUntil([&] {
        peer.pump();
        return peer.finished();
    });
}

} // namespace

void tst_TWSocketServer::listenErrors_data()
{
    QTest::addColumn<bool>("portInUse");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("message");

    QTest::newRow("port in use")
        << true << QString()
        << QStringLiteral("Error %1 in function Bind\nAddress already in use").arg(EADDRINUSE);
    QTest::newRow("empty port")
        << false << ""
        << "Error 22 in function listen: port not assigned\nInvalid argument";
    QTest::newRow("blank port")
        << false << "  "
        << "Error 22 in function listen: port not assigned\nInvalid argument";
    QTest::newRow("unknown service") << false << "xyz"
                                     << "listen: unknown port \"xyz\"";
    QTest::newRow("out of range") << false << "70000"
                                  << "listen: port out of range \"70000\"";
}

void tst_TWSocketServer::listenErrors()
{
    QFETCH(bool, portInUse);
    QFETCH(QString, port);
    QFETCH(QString, message);

    loopback::Listener occupant;
    TWSocketServer server(nullptr);
    int closed = 0;
    server.OnSessionClosed = [&](TWSocketServer*, quint16) { ++closed; };
    server.SetAddr(QStringLiteral("127.0.0.1"));
    server.SetPort(portInUse ? QString::number(occupant.port()) : port);
    try {
        server.Listen();
        QFAIL("Listen did not raise an error");
    } catch (const ESocketException& e) {
        QCOMPARE(e.Message(), message);
    }
    QCOMPARE(server.State(), wsClosed);
    QCOMPARE(server.LocalPort(), quint16(0));
    QCOMPARE(closed, 0);

    // Once the cause is gone the same server listens.
    server.SetPort(QStringLiteral("0"));
    server.Listen();
    QCOMPARE(server.State(), wsListening);
}

void tst_TWSocketServer::listenOnAChosenPort()
{
    Server s;
    s.server->SetPort(QStringLiteral(" 0 "));
    QVERIFY(s.listen());
    QVERIFY_THROWS_EXCEPTION(ESocketException, s.server->Listen());
}

void tst_TWSocketServer::clientsListedInAcceptOrder()
{
    Server s;
    QVERIFY(s.listen());
    for (int i = 0; i < 3; ++i)
        QVERIFY(s.connectPeer());
    QCOMPARE(s.log, (QStringList{"connect 0 1 1", "connect 0 2 1", "connect 0 3 1"}));
    QCOMPARE(s.server->ClientCount(), 3);

    const QList<QByteArray> marks{"A", "B", "C"};
    for (int i = 0; i < 3; ++i)
        QVERIFY(s.peers[i].sendAll(marks[i]));
    QVERIFY(waitUntil([&] { return s.received.size() == 3; }));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(s.received.value(s.server->Client(i)), marks[i]);
        QCOMPARE(s.server->Client(i)->PeerAddr(), QStringLiteral("127.0.0.1"));
        QCOMPARE(s.server->Client(i)->State(), wsConnected);
    }
}

void tst_TWSocketServer::departureThenDestruction()
{
    Server s;
    QVERIFY(s.listen());
    for (int i = 0; i < 3; ++i)
        QVERIFY(s.connectPeer());
    TWSocketClient* a = s.server->Client(0);
    QPointer<TWSocketClient> b = s.server->Client(1);
    TWSocketClient* c = s.server->Client(2);
    s.log.clear();

    // Closed but not yet reported: still counted, still at its position.
    b->OnSessionClosed = [&](TWSocket* sock, quint16) {
        s.log << QStringLiteral("client closed %1 %2 %3")
                     .arg(s.server->ClientCount())
                     .arg(s.server->Client(1) == sock)
                     .arg(sock->PeerAddr());
    };
    s.peers[1].close();

    QVERIFY(waitUntil([&] { return s.log.size() >= 2; }));
    QCOMPARE(s.log, (QStringList{"client closed 3 1 127.0.0.1", "disconnect 0 3 1"}));
    QVERIFY(b.isNull());
    QCOMPARE(s.server->ClientCount(), 2);
    QCOMPARE(s.server->Client(0), a);
    QCOMPARE(s.server->Client(1), c);
    QVERIFY(drainQueued());
    QCOMPARE(s.log.size(), 2);
}

void tst_TWSocketServer::clientCloseEndsTheConnection()
{
    Server s;
    QVERIFY(s.listen());
    QVERIFY(s.connectPeer());
    QPointer<TWSocketClient> client = s.server->Client(0);
    s.log.clear();

    client->Close();
    client->Close();
    QCOMPARE(client->State(), wsClosed);
    QCOMPARE(s.server->ClientCount(), 1); // the departure is queued
    QVERIFY(peerFinishes(s.peers[0]));
    QVERIFY(waitUntil([&] { return client.isNull(); }));
    QVERIFY(drainQueued());
    QCOMPARE(s.log, QStringList{"disconnect 0 1 0"});
    QCOMPARE(s.server->ClientCount(), 0);
}

void tst_TWSocketServer::closeFiresInsideAndLeavesClients()
{
    Server s;
    QVERIFY(s.listen());
    const quint16 port = s.server->LocalPort();
    QVERIFY(s.connectPeer());
    s.log.clear();

    s.server->Close();
    QCOMPARE(s.log, QStringList{"closed 0"});
    QCOMPARE(s.server->State(), wsClosed);
    s.server->Close();
    QCOMPARE(s.log.size(), 1);

    QCOMPARE(s.server->ClientCount(), 1);
    TWSocketClient* client = s.server->Client(0);
    QCOMPARE(client->State(), wsConnected);
    QVERIFY(s.peers[0].sendAll("still here"));
    QVERIFY(waitUntil([&] { return s.received.value(client) == "still here"; }));
    QVERIFY(!loopback::Peer::connectTo(port, 500).isValid());

    s.server->SetPort(QString::number(port));
    s.server->Listen();
    QCOMPARE(s.server->LocalPort(), port);
}

void tst_TWSocketServer::destructionFiresNothing()
{
    Server s;
    QStringList destroyed;
    int made = 0;
    s.server->SetClientClass([&](TWSocketServer* owner) -> TWSocketClient* {
        auto* client = new NamedClient(owner);
        client->name = QString::number(made++);
        client->destroyed = &destroyed;
        return client;
    });
    QVERIFY(s.listen());
    QVERIFY(s.connectPeer());
    QVERIFY(s.connectPeer());
    QVERIFY(dynamic_cast<NamedClient*>(s.server->Client(1)));
    s.log.clear();

    s.server.reset();
    QCOMPARE(destroyed, (QStringList{"127.0.0.1/1", "127.0.0.1/0"}));
    QVERIFY(drainQueued());
    QVERIFY(s.log.isEmpty());
    QVERIFY(peerFinishes(s.peers[0]));
    QVERIFY(peerFinishes(s.peers[1]));
}

void tst_TWSocketServer::errorInAcceptAbortsTheListener()
{
    Server s;
    QVERIFY(s.listen());
    s.server->OnClientConnect = [](TWSocketServer*, TWSocketClient*, quint16) {
        throw std::runtime_error("set-up failed");
    };
    QVERIFY(s.connectPeer());
    QCOMPARE(s.log, (QStringList{"bg set-up failed 1", "closed 0"}));
    QCOMPARE(s.server->State(), wsClosed);
    // The connection whose set-up failed stays open and listed.
    QCOMPARE(s.server->ClientCount(), 1);
    QCOMPARE(s.server->Client(0)->State(), wsConnected);
}

void tst_TWSocketServer::errorInDepartureAbortsTheListener()
{
    Server s;
    QVERIFY(s.listen());
    QVERIFY(s.connectPeer());
    QPointer<TWSocketClient> client = s.server->Client(0);
    s.server->OnClientDisconnect = [](TWSocketServer*, TWSocketClient*, quint16) {
        throw std::runtime_error("departure failed");
    };
    s.log.clear();
    s.peers[0].close();
    QVERIFY(waitUntil([&] { return client.isNull(); }));
    QCOMPARE(s.log, (QStringList{"bg departure failed 1", "closed 0"}));
    QCOMPARE(s.server->State(), wsClosed);
    QCOMPARE(s.server->ClientCount(), 0);
}

void tst_TWSocketServer::bannerAndBusyBanner()
{
    Server s;
    s.server->Banner = QStringLiteral("welcome");
    s.server->BannerToBusy = QStringLiteral("busy");
    s.server->MaxClients = 1;
    QVERIFY(s.listen());
    QVERIFY(s.connectPeer());
    QVERIFY(waitUntil([&] {
        s.peers[0].pump();
        return s.peers[0].received().size() >= 9;
    }));
    QCOMPARE(s.peers[0].received(), QByteArray("welcome\r\n"));

    QVERIFY(s.connectPeer());
    QVERIFY(peerFinishes(s.peers[1]));
    QCOMPARE(s.peers[1].received(), QByteArray("busy\r\n"));
    QVERIFY(waitUntil([&] { return s.server->ClientCount() == 1; }));
}

void tst_TWSocketServer::acceptRecoversWhenDescriptorsReturn()
{
    Server s;
    QVERIFY(s.listen());
    const quint16 port = s.server->LocalPort();

    // The peer's socket is made while descriptors are still available.
    const int peerFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    QVERIFY(peerFd >= 0);
    const int lowestFree = ::dup(0);
    QVERIFY(lowestFree >= 0);
    ::close(lowestFree);

    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = rlim_t(lowestFree);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    const sockaddr_in sa = loopback::address(port);
    ::connect(peerFd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    QTest::qWait(300);
    const int acceptedWhileShort = s.server->ClientCount();
    const TSocketState stateWhileShort = s.server->State();

    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    loopback::Peer peer(peerFd);
    QCOMPARE(acceptedWhileShort, 0);
    QCOMPARE(stateWhileShort, wsListening);
    QVERIFY(waitUntil([&] { return s.server->ClientCount() == 1; }));
    QVERIFY(s.log.contains("connect 0 1 1"));
    QVERIFY(!s.log.join(' ').contains("bg"));
}

QTEST_GUILESS_MAIN(tst_TWSocketServer)
#include "tst_twsocketserver.moc"
