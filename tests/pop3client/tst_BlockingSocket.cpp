#include "ApplicationError.h"
#include "FreePort.h"
#include "ScriptedPop3Server.h"
#include "SocketError.h"
#include "TClientSocket.h"
#include "TWinSocketStream.h"

#include <QTest>

#include <cerrno>

namespace {

constexpr int ServerWaitMs = 5000;

// A blocking client socket aimed at a scripted server on the loopback interface.
struct ClientFixture
{
    explicit ClientFixture(const ScriptedPop3Server& server, const QString& host = "127.0.0.1")
    {
        socket.setClientType(TClientSocket::ctBlocking);
        socket.setHost(host);
        socket.setPort(server.port());
    }

    TClientSocket socket{nullptr};
};

QByteArray readAll(TWinSocketStream& stream, qsizetype expected)
{
    QByteArray bytes;
    char buffer[1024];
    for (int attempt = 0; attempt < 1000 && bytes.size() < expected; ++attempt) {
        if (!stream.WaitForData(2000))
            break;
        const int count = stream.Read(buffer, sizeof buffer);
        if (count == 0)
            break;
        bytes.append(buffer, count);
    }
    return bytes;
}

} // namespace

class tst_BlockingSocket : public QObject
{
    Q_OBJECT

private slots:
    void openRunsOnConnectBeforeReturning();
    void openWhileActiveDoesNothing();
    void failureInOnConnectClosesAndPassesOn();
    void refusedConnectionNamesTheCall();
    void emptyHostIsRefused();
    void valueChangeWhileActive_data();
    void valueChangeWhileActive();
    void readTakesAtMostTheCountAsked();
    void endOfStreamIsAResult();
    void readTimeOutYieldsNothing();
    void resetIsASocketError();
    void streamAfterCloseSeesNoConnection();
    void streamOverAnEarlierConnectionStaysClosed();
    void writeSendsEveryByte();
    void writeThatCannotFinishFails();
};

void tst_BlockingSocket::openRunsOnConnectBeforeReturning()
{
    ScriptedPop3Server server;
    server.send("+OK\r\n").stall(ServerWaitMs);
    server.start();
    ClientFixture client(server);
    bool activeInHandler = false;
    TClientSocket* handlerSocket = nullptr;
    client.socket.OnConnect = [&](TClientSocket& socket) {
        activeInHandler = socket.Active();
        handlerSocket = &socket;
    };

    client.socket.Open();

    QVERIFY(activeInHandler);
    QCOMPARE(handlerSocket, &client.socket);
    QVERIFY(client.socket.Active());
    client.socket.Close();
    QVERIFY(!client.socket.Active());
    QVERIFY(server.waitClientClosed(ServerWaitMs));
}

void tst_BlockingSocket::openWhileActiveDoesNothing()
{
    ScriptedPop3Server server;
    server.stall(ServerWaitMs);
    server.start();
    ClientFixture client(server);
    int connects = 0;
    client.socket.OnConnect = [&](TClientSocket&) { ++connects; };

    client.socket.Open();
    client.socket.Open();
    client.socket.setActive(true);

    QCOMPARE(connects, 1);
    QVERIFY(server.waitAccepted(1, ServerWaitMs));
    QCOMPARE(server.connectionsAccepted(), 1);
}

void tst_BlockingSocket::failureInOnConnectClosesAndPassesOn()
{
    ScriptedPop3Server server;
    server.stall(ServerWaitMs);
    server.start();
    ClientFixture client(server);
    client.socket.OnConnect = [](TClientSocket&) { throw ApplicationError("greeting failed"); };

    try {
        client.socket.Open();
        QFAIL("Open should have passed the handler's error on");
    } catch (const ApplicationError& error) {
        QCOMPARE(error.text(), QStringLiteral("greeting failed"));
    }
    QVERIFY(!client.socket.Active());
    QVERIFY(server.waitClientClosed(ServerWaitMs));
}

void tst_BlockingSocket::refusedConnectionNamesTheCall()
{
    TClientSocket socket(nullptr);
    socket.setClientType(TClientSocket::ctBlocking);
    socket.setHost("127.0.0.1");
    socket.setPort(freeLoopbackPort());
    try {
        socket.Open();
        QFAIL("the connection should have been refused");
    } catch (const SocketError& error) {
        QCOMPARE(error.errorCode(), ECONNREFUSED);
        QCOMPARE(error.text(),
                 QStringLiteral("Connection refused (error %1) in connect").arg(ECONNREFUSED));
    }
    QVERIFY(!socket.Active());
}

void tst_BlockingSocket::emptyHostIsRefused()
{
    TClientSocket socket(nullptr);
    socket.setClientType(TClientSocket::ctBlocking);
    socket.setPort(110);
    try {
        socket.Open();
        QFAIL("an empty host should have been refused");
    } catch (const SocketError& error) {
        QCOMPARE(error.text(),
                 QStringLiteral("No address to connect to was given: the host is empty"));
    }
    QVERIFY(!socket.Active());
}

void tst_BlockingSocket::valueChangeWhileActive_data()
{
    QTest::addColumn<QString>("newHost");
    QTest::addColumn<int>("portOffset");
    QTest::addColumn<QString>("error");

    QTest::newRow("same host and port") << QStringLiteral("localhost") << 0 << QString();
    QTest::newRow("host in other letter case") << QStringLiteral("LocalHost") << 0 << QString();
    QTest::newRow("other host") << QStringLiteral("127.0.0.1") << 0
                                << QStringLiteral(
                                       "The host cannot change while the socket is active");
    QTest::newRow("other port") << QStringLiteral("localhost") << 1
                                << QStringLiteral(
                                       "The port cannot change while the socket is active");
}

void tst_BlockingSocket::valueChangeWhileActive()
{
    QFETCH(QString, newHost);
    QFETCH(int, portOffset);
    QFETCH(QString, error);

    ScriptedPop3Server server;
    server.stall(ServerWaitMs);
    server.start();
    ClientFixture client(server, "localhost");
    client.socket.Open();

    try {
        client.socket.setHost(newHost);
        client.socket.setPort(server.port() + portOffset);
        QVERIFY2(error.isEmpty(), "the change should have been refused");
    } catch (const SocketError& e) {
        QCOMPARE(e.text(), error);
        QCOMPARE(e.errorCode(), 0);
        QCOMPARE(client.socket.Host().toLower(), QStringLiteral("localhost"));
        QCOMPARE(client.socket.Port(), int(server.port()));
    }
    QVERIFY(client.socket.Active());
    QVERIFY(server.waitAccepted(1, ServerWaitMs));
    QCOMPARE(server.connectionsAccepted(), 1);
}

void tst_BlockingSocket::readTakesAtMostTheCountAsked()
{
    ScriptedPop3Server server;
    const QByteArray sent(3000, 'x');
    server.send(sent).stall(ServerWaitMs);
    server.start();
    ClientFixture client(server);
    client.socket.Open();
    TWinSocketStream stream(client.socket, 2000);

    char buffer[2048];
    QVERIFY(stream.WaitForData(2000));
    const int count = stream.Read(buffer, 1024);
    QVERIFY(count >= 1 && count <= 1024);
    QCOMPARE(QByteArray(buffer, count) + readAll(stream, sent.size() - count), sent);
}

void tst_BlockingSocket::endOfStreamIsAResult()
{
    ScriptedPop3Server server;
    server.send("bye").close();
    server.start();
    ClientFixture client(server);
    client.socket.Open();
    TWinSocketStream stream(client.socket, 2000);

    QCOMPARE(readAll(stream, 3), QByteArray("bye"));
    QVERIFY(stream.WaitForData(2000));
    char buffer[16];
    QCOMPARE(stream.Read(buffer, sizeof buffer), 0);
    QVERIFY(stream.EndOfStream());
    QVERIFY(client.socket.Active());
}

void tst_BlockingSocket::readTimeOutYieldsNothing()
{
    ScriptedPop3Server server;
    server.stall(ServerWaitMs);
    server.start();
    ClientFixture client(server);
    client.socket.Open();
    TWinSocketStream stream(client.socket, 100);

    QVERIFY(!stream.WaitForData(100));
    char buffer[16];
    QCOMPARE(stream.Read(buffer, sizeof buffer), 0);
    QVERIFY(!stream.EndOfStream());
    QVERIFY(client.socket.Active());
}

void tst_BlockingSocket::resetIsASocketError()
{
    ScriptedPop3Server server;
    server.reset();
    server.start();
    ClientFixture client(server);
    client.socket.Open();
    TWinSocketStream stream(client.socket, 2000);

    QVERIFY(stream.WaitForData(2000));
    char buffer[16];
    try {
        stream.Read(buffer, sizeof buffer);
        QFAIL("a reset connection should fail the read");
    } catch (const SocketError& error) {
        QCOMPARE(error.errorCode(), ECONNRESET);
        QCOMPARE(error.failedCall(), QStringLiteral("recv"));
        QVERIFY2(error.text().endsWith(QStringLiteral("(error %1) in recv").arg(ECONNRESET)),
                 qPrintable(error.text()));
    }
}

void tst_BlockingSocket::streamAfterCloseSeesNoConnection()
{
    ScriptedPop3Server server;
    server.send("+OK\r\n").stall(ServerWaitMs);
    server.start();
    ClientFixture client(server);
    client.socket.Open();
    TWinSocketStream stream(client.socket, 2000);
    client.socket.Close();

    QVERIFY(!stream.WaitForData(ServerWaitMs));
    char buffer[16];
    QVERIFY_THROWS_EXCEPTION(SocketError, stream.Read(buffer, sizeof buffer));
    try {
        stream.Write("NOOP\r\n");
        QFAIL("a write after the close should fail");
    } catch (const SocketError& error) {
        QCOMPARE(error.errorCode(), ENOTCONN);
        QCOMPARE(error.failedCall(), QStringLiteral("send"));
    }
}

void tst_BlockingSocket::streamOverAnEarlierConnectionStaysClosed()
{
    ScriptedPop3Server server;
    server.stall(ServerWaitMs).acceptNext().send("+OK second\r\n").stall(ServerWaitMs);
    server.start();
    ClientFixture client(server);
    client.socket.Open();
    TWinSocketStream earlier(client.socket, 2000);
    client.socket.Close();
    client.socket.Open();

    QVERIFY(!earlier.WaitForData(200));
    QVERIFY_THROWS_EXCEPTION(SocketError, earlier.Write("NOOP\r\n"));
    TWinSocketStream current(client.socket, 2000);
    QCOMPARE(readAll(current, 12), QByteArray("+OK second\r\n"));
}

void tst_BlockingSocket::writeSendsEveryByte()
{
    ScriptedPop3Server server;
    server.stall(ServerWaitMs);
    server.start();
    ClientFixture client(server);
    client.socket.Open();
    TWinSocketStream stream(client.socket, 5000);

    QByteArray payload(4 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7 + i / 251);
    stream.Write(payload);
    client.socket.Close();

    QVERIFY(server.waitClientClosed(ServerWaitMs));
    QCOMPARE(server.received().size(), payload.size());
    QVERIFY(server.received() == payload);
}

void tst_BlockingSocket::writeThatCannotFinishFails()
{
    // The server reads nothing, so once both sides' buffers are full the write cannot finish; it
    // must say so rather than return as if everything had been sent.
    ScriptedPop3Server server;
    server.pause(1500);
    server.start();
    ClientFixture client(server);
    client.socket.Open();
    TWinSocketStream stream(client.socket, 200);

    try {
        stream.Write(QByteArray(64 * 1024 * 1024, 'x'));
        QFAIL("the write should have failed");
    } catch (const SocketError& error) {
        QCOMPARE(error.errorCode(), ETIMEDOUT);
        QVERIFY2(error.text().contains(QStringLiteral("of 67108864 bytes")),
                 qPrintable(error.text()));
        QCOMPARE(error.failedCall(), QStringLiteral("send"));
    }
}

QTEST_GUILESS_MAIN(tst_BlockingSocket)
#include "tst_BlockingSocket.moc"
