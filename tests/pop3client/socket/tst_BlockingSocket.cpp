#include "ApplicationError.h"
#include "BlockingSocketApi.h"
#include "FreePort.h"
#include "InterruptProbe.h"
#include "LoopbackListener.h"
#include "ScriptedPop3Server.h"
#include "SocketError.h"
#include "TClientSocket.h"
#include "TWinSocketStream.h"

#include <QTest>

#include <cerrno>

#include <sys/socket.h>

namespace {

constexpr int ServerWaitMs = 5000;
constexpr int ResetAfterConnectMs = 500;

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

// The longest a blocked call may take to return once another thread has interrupted it.
constexpr qint64 StopWithinMs = 100;

QList<BlockingSocketApi::Address> addressesOf(const QString& host, quint16 port)
{
    return BlockingSocketApi::resolve(host, port, QDeadlineTimer(ServerWaitMs), nullptr);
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
    void addressForms_data();
    void addressForms();
    void everyAddressIsTried();
    void aSilentAddressLeavesTimeForTheNext();
    void failedAddressesAreAllNamed();
    void unresolvedNameSaysSo_data();
    void unresolvedNameSaysSo();
    void interruptEndsABlockedCall_data();
    void interruptEndsABlockedCall();
    void interruptEndsAConnect();
    void interruptHoldsUntilReset();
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
    socket.setPort(refusingLoopbackPort());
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
    QTest::newRow("host with blanks around") << QStringLiteral(" localhost ") << 0 << QString();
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
    // A reset that comes before the client has seen its connect complete is a failed connect, not
    // a failed read; the pause keeps this case the read's, however slowly the client is run.
    server.pause(ResetAfterConnectMs).reset();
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

void tst_BlockingSocket::addressForms_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("ipv6");

    QTest::newRow("IPv4 literal") << "127.0.0.1" << false;
    QTest::newRow("blanks around") << " \t127.0.0.1  " << false;
    QTest::newRow("name") << "localhost" << false;
    QTest::newRow("IPv6 literal") << "::1" << true;
    QTest::newRow("IPv6 in brackets") << "[::1]" << true;
    QTest::newRow("IPv6 in brackets, blanks around") << "  [::1] " << true;
}

void tst_BlockingSocket::addressForms()
{
    QFETCH(QString, host);
    QFETCH(bool, ipv6);

    LoopbackListener listener(ipv6 ? LoopbackListener::Family::IPv6
                                   : LoopbackListener::Family::IPv4);
    if (ipv6 && !listener.isValid())
        QSKIP("this system has no IPv6 loopback address");
    QVERIFY(listener.isValid());
    TClientSocket socket(nullptr);
    socket.setClientType(TClientSocket::ctBlocking);
    socket.setHost(host);
    socket.setPort(listener.port());

    socket.Open();
    const int server = listener.accept(ServerWaitMs);
    QVERIFY(server >= 0);
    QCOMPARE(::send(server, "+OK\r\n", 5, MSG_NOSIGNAL), 5);
    TWinSocketStream stream(socket, 2000);
    QCOMPARE(readAll(stream, 5), QByteArray("+OK\r\n"));
}

void tst_BlockingSocket::everyAddressIsTried()
{
    LoopbackListener listener;
    const auto addresses = addressesOf("127.0.0.1", refusingLoopbackPort()) +
                           addressesOf("127.0.0.1", listener.port());

    const BlockingSocketApi::Handle handle =
        BlockingSocketApi::connectToAny(addresses, QDeadlineTimer(ServerWaitMs), nullptr);

    QVERIFY(handle != BlockingSocketApi::InvalidHandle);
    QVERIFY(listener.accept(ServerWaitMs) >= 0);
    BlockingSocketApi::closeHandle(handle);
}

void tst_BlockingSocket::aSilentAddressLeavesTimeForTheNext()
{
    // The first address never answers. Were it given the whole bound, the second one would never
    // be tried; with its share of it, the second is reached in time.
    LoopbackListener silent;
    silent.stopAnswering();
    LoopbackListener listener;
    const auto addresses =
        addressesOf("127.0.0.1", silent.port()) + addressesOf("127.0.0.1", listener.port());

    const BlockingSocketApi::Handle handle =
        BlockingSocketApi::connectToAny(addresses, QDeadlineTimer(1000), nullptr);

    QVERIFY(handle != BlockingSocketApi::InvalidHandle);
    QVERIFY(listener.accept(ServerWaitMs) >= 0);
    BlockingSocketApi::closeHandle(handle);
}

void tst_BlockingSocket::failedAddressesAreAllNamed()
{
    const quint16 first = refusingLoopbackPort();
    LoopbackListener silent;
    silent.stopAnswering();
    const auto addresses =
        addressesOf("127.0.0.1", first) + addressesOf("127.0.0.1", silent.port());

    try {
        BlockingSocketApi::connectToAny(addresses, QDeadlineTimer(300), nullptr);
        QFAIL("no address should have accepted");
    } catch (const SocketError& error) {
        QCOMPARE(error.errorCode(), ETIMEDOUT);
        QCOMPARE(error.failedCall(), QStringLiteral("connect"));
        QCOMPARE(error.text(),
                 QStringLiteral("Connection timed out (error %1) in connect; every address was "
                                "tried: 127.0.0.1:%2: Connection refused; 127.0.0.1:%3: "
                                "Connection timed out")
                     .arg(ETIMEDOUT)
                     .arg(first)
                     .arg(silent.port()));
    }
}

void tst_BlockingSocket::unresolvedNameSaysSo_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("shownAs");

    QTest::newRow("reserved name") << "nosuch.invalid"
                                   << "nosuch.invalid";
    QTest::newRow("blanks around") << "  nosuch.invalid "
                                   << "nosuch.invalid";
    QTest::newRow("unclosed bracket") << "[::1"
                                      << "[::1";
    QTest::newRow("address, NUL, more")
        << QString::fromLatin1("127.0.0.1\0x", 11) << QStringLiteral("127.0.0.1\\x00x");
}

void tst_BlockingSocket::unresolvedNameSaysSo()
{
    QFETCH(QString, host);
    QFETCH(QString, shownAs);

    TClientSocket socket(nullptr);
    socket.setClientType(TClientSocket::ctBlocking);
    socket.setHost(host);
    socket.setPort(110);
    try {
        socket.Open();
        QFAIL("the name should not have resolved");
    } catch (const SocketError& error) {
        const QString prefix =
            QStringLiteral("The host name \"%1\" could not be resolved: ").arg(shownAs);
        QVERIFY2(error.text().startsWith(prefix), qPrintable(error.text()));
        QVERIFY2(error.text().contains(
                     QStringLiteral("(resolver error %1) in connect").arg(error.errorCode())),
                 qPrintable(error.text()));
        QCOMPARE(error.failedCall(), QStringLiteral("connect"));
    }
    QVERIFY(!socket.Active());
}

void tst_BlockingSocket::interruptEndsABlockedCall_data()
{
    QTest::addColumn<QString>("call");

    QTest::newRow("wait for data") << "wait";
    QTest::newRow("read") << "read";
    QTest::newRow("write") << "write";
}

void tst_BlockingSocket::interruptEndsABlockedCall()
{
    QFETCH(QString, call);

    // A server that accepts and then neither sends nor reads.
    LoopbackListener listener;
    TClientSocket socket(nullptr);
    socket.setClientType(TClientSocket::ctBlocking);
    socket.setHost("127.0.0.1");
    socket.setPort(listener.port());
    socket.Open();
    QVERIFY(listener.accept(ServerWaitMs) >= 0);
    TWinSocketStream stream(socket, 10000);
    const QByteArray large(64 * 1024 * 1024, 'x');

    const InterruptProbe result = InterruptProbe::run(socket, [&] {
        char buffer[1024];
        if (call == "wait")
            stream.WaitForData(10000);
        else if (call == "read")
            stream.Read(buffer, sizeof buffer);
        else
            stream.Write(large);
    });

    QVERIFY2(result.stopped, qPrintable(result.text));
    QCOMPARE(result.text, QStringLiteral("Stopped: the wait was ended on request"));
    QVERIFY2(result.msAfterInterrupt < StopWithinMs,
             qPrintable(QString::number(result.msAfterInterrupt)));
    QVERIFY(socket.Active());
}

void tst_BlockingSocket::interruptEndsAConnect()
{
    LoopbackListener silent;
    silent.stopAnswering();
    TClientSocket socket(nullptr);
    socket.setClientType(TClientSocket::ctBlocking);
    socket.setHost("127.0.0.1");
    socket.setPort(silent.port());

    const InterruptProbe result = InterruptProbe::run(socket, [&] { socket.Open(); });

    QVERIFY2(result.stopped, qPrintable(result.text));
    QVERIFY2(result.msAfterInterrupt < StopWithinMs,
             qPrintable(QString::number(result.msAfterInterrupt)));
    QVERIFY(!socket.Active());
}

void tst_BlockingSocket::interruptHoldsUntilReset()
{
    // A stop that comes before the call it was meant for must not be lost.
    ScriptedPop3Server server;
    server.send("+OK\r\n").stall(ServerWaitMs);
    server.start();
    ClientFixture client(server);
    client.socket.Interrupt();

    QVERIFY(client.socket.Interrupted());
    try {
        client.socket.Open();
        QFAIL("Open should have been stopped");
    } catch (const SocketError& error) {
        QVERIFY(error.isStopped());
    }
    QVERIFY(!client.socket.Active());

    client.socket.ResetInterrupt();
    QVERIFY(!client.socket.Interrupted());
    client.socket.Open();
    TWinSocketStream stream(client.socket, 2000);
    QCOMPARE(readAll(stream, 5), QByteArray("+OK\r\n"));
}

QTEST_GUILESS_MAIN(tst_BlockingSocket)
#include "tst_BlockingSocket.moc"
