#include "InterruptProbe.h"
#include "LoopbackListener.h"
#include "PrivateDovecot.h"
#include "ScriptedPop3Server.h"
#include "SocketError.h"
#include "TClientSocket.h"
#include "TWinSocketStream.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

constexpr int WaitMs = 5000;
constexpr qint64 StopWithinMs = 100;
const QString User = QStringLiteral("tester");
const QString Password = QStringLiteral("tls-test-password");

// A message of about 1 MiB in CR LF lines of varied printable bytes (no line begins with a dot,
// which POP3 would stuff), so that a reply spans many TLS records and many reads.
QByteArray largeMessage()
{
    QByteArray message = "Subject: large\r\n\r\n";
    for (int line = 0; message.size() < 1024 * 1024; ++line) {
        QByteArray text = "L";
        for (int i = 1; i < 76; ++i)
            text.append(char('!' + (line * 31 + i * 7) % 94));
        message += text + "\r\n";
    }
    return message;
}

// Reads until the gathered bytes end with terminator, or the stream has nothing more.
QByteArray readUntil(TWinSocketStream& stream, const QByteArray& terminator)
{
    QByteArray bytes;
    char buffer[1024];
    while (!bytes.endsWith(terminator) && stream.WaitForData(WaitMs)) {
        const int count = stream.Read(buffer, sizeof buffer);
        if (count == 0)
            break;
        bytes.append(buffer, count);
    }
    return bytes;
}

QByteArray exchange(TWinSocketStream& stream, const QByteArray& command,
                    const QByteArray& terminator = "\r\n")
{
    stream.Write(command + "\r\n");
    return readUntil(stream, terminator);
}

void aim(TClientSocket& socket, const QString& host, quint16 port, TlsMode mode)
{
    socket.setClientType(TClientSocket::ctBlocking);
    socket.setHost(host);
    socket.setPort(port);
    socket.setTlsMode(mode);
}

} // namespace

class tst_TlsConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void implicitTls_data();
    void implicitTls();
    void startTlsOnTheOpenConnection();
    void certificateCheck_data();
    void certificateCheck();
    void failedStartTlsClosesTheConnection();
    void handshakeWithAPlainServerFails();
    void interruptEndsAStalledHandshake();
    void interruptEndsAWaitUnderTls();

private:
    std::unique_ptr<PrivateDovecot> m_dovecot;
};

void tst_TlsConnection::initTestCase()
{
    if (PrivateDovecot::executable().isEmpty())
        QSKIP("dovecot is not installed");
    if (TestCertificates::executable().isEmpty())
        QSKIP("the openssl tool is not installed");
    m_dovecot = std::make_unique<PrivateDovecot>();
    m_dovecot->enableTls();
    QVERIFY2(m_dovecot->start(User, Password, {{"1.large:2,", largeMessage()}}, 60000),
             qPrintable(m_dovecot->errorText()));
}

void tst_TlsConnection::implicitTls_data()
{
    QTest::addColumn<QString>("host");

    QTest::newRow("name") << "localhost";
    QTest::newRow("address") << "127.0.0.1";
    QTest::newRow("address, blanks around") << " 127.0.0.1 ";
}

void tst_TlsConnection::implicitTls()
{
    QFETCH(QString, host);

    TClientSocket socket(nullptr);
    aim(socket, host, m_dovecot->pop3sPort(), TlsMode::Implicit);
    socket.setTrustedCaFile(m_dovecot->caCertificateFile());
    bool tlsInHandler = false;
    socket.OnConnect = [&](TClientSocket& connected) { tlsInHandler = connected.TlsActive(); };

    socket.Open();

    QVERIFY(tlsInHandler);
    QVERIFY(socket.TlsActive());
    const QRegularExpression summary(
        QStringLiteral("^TLSv1\\.[23], [A-Z0-9_-]+, subject CN=localhost$"));
    QVERIFY2(summary.match(socket.TlsSummary()).hasMatch(), qPrintable(socket.TlsSummary()));
    TWinSocketStream stream(socket, WaitMs);
    QVERIFY(readUntil(stream, "\r\n").startsWith("+OK"));
    // Records that carry no reply bytes (session tickets) must not count as data.
    QVERIFY(!stream.WaitForData(300));
    QVERIFY(exchange(stream, "CAPA", "\r\n.\r\n").contains("\r\nUIDL\r\n"));
}

void tst_TlsConnection::startTlsOnTheOpenConnection()
{
    TClientSocket socket(nullptr);
    aim(socket, "localhost", m_dovecot->port(), TlsMode::StartTls);
    socket.setTrustedCaFile(m_dovecot->caCertificateFile());
    socket.Open();
    QVERIFY(!socket.TlsActive());
    QVERIFY(socket.TlsSummary().isEmpty());
    TWinSocketStream stream(socket, WaitMs);
    QVERIFY(readUntil(stream, "\r\n").startsWith("+OK"));
    QVERIFY(exchange(stream, "STLS").startsWith("+OK"));

    socket.StartTls();

    QVERIFY(socket.TlsActive());
    QVERIFY2(socket.TlsSummary().contains(QStringLiteral(", subject CN=localhost")),
             qPrintable(socket.TlsSummary()));
    QVERIFY(exchange(stream, "USER " + User.toUtf8()).startsWith("+OK"));
    QVERIFY(exchange(stream, "PASS " + Password.toUtf8()).startsWith("+OK"));
    const QByteArray reply = exchange(stream, "RETR 1", "\r\n.\r\n");
    const qsizetype firstLineEnd = reply.indexOf("\r\n");
    QVERIFY(reply.startsWith("+OK"));
    QVERIFY(reply.mid(firstLineEnd + 2) == largeMessage() + ".\r\n");

    QVERIFY(exchange(stream, "QUIT").startsWith("+OK"));
    QVERIFY(stream.WaitForData(WaitMs));
    char buffer[16];
    QCOMPARE(stream.Read(buffer, sizeof buffer), 0);
    QVERIFY(stream.EndOfStream());
}

void tst_TlsConnection::certificateCheck_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("trustTestAuthority");
    QTest::addColumn<bool>("acceptAny");
    QTest::addColumn<QString>("reason"); // empty: the certificate passes the check

    const QString unknownIssuer = QStringLiteral("unable to get local issuer certificate");
    const QString wrongAddress = QStringLiteral("IP address mismatch");
    QTest::newRow("trusted") << "localhost" << true << false << QString();
    QTest::newRow("untrusted authority") << "localhost" << false << false << unknownIssuer;
    QTest::newRow("address not in the certificate") << "::1" << true << false << wrongAddress;
    QTest::newRow("untrusted authority, accepted") << "localhost" << false << true << unknownIssuer;
    QTest::newRow("address not in the certificate, accepted")
        << "[::1]" << true << true << wrongAddress;
}

void tst_TlsConnection::certificateCheck()
{
    QFETCH(QString, host);
    QFETCH(bool, trustTestAuthority);
    QFETCH(bool, acceptAny);
    QFETCH(QString, reason);

    if (host.contains(u':') && !m_dovecot->listensOnIpv6())
        QSKIP("this system has no IPv6 loopback address");
    TClientSocket socket(nullptr);
    aim(socket, host, m_dovecot->pop3sPort(), TlsMode::Implicit);
    if (trustTestAuthority)
        socket.setTrustedCaFile(m_dovecot->caCertificateFile());
    socket.setAcceptAnyCertificate(acceptAny);
    int connects = 0;
    socket.OnConnect = [&](TClientSocket&) { ++connects; };

    const bool refused = !reason.isEmpty() && !acceptAny;
    try {
        socket.Open();
        QVERIFY2(!refused, "the certificate should have been refused");
    } catch (const SocketError& error) {
        QVERIFY2(refused, qPrintable(error.text()));
        QVERIFY2(error.text().startsWith(
                     QStringLiteral("The server's certificate was refused: %1 (verify error ")
                         .arg(reason)),
                 qPrintable(error.text()));
        QVERIFY(error.text().endsWith(QStringLiteral(") in SSL_connect")));
        QVERIFY(!socket.Active());
        QCOMPARE(connects, 0);
        return;
    }
    QCOMPARE(connects, 1);
    const QString notVerified = QStringLiteral(", certificate not verified: %1").arg(reason);
    if (reason.isEmpty())
        QVERIFY2(!socket.TlsSummary().contains(QStringLiteral("not verified")),
                 qPrintable(socket.TlsSummary()));
    else
        QVERIFY2(socket.TlsSummary().endsWith(notVerified), qPrintable(socket.TlsSummary()));
    TWinSocketStream stream(socket, WaitMs);
    QVERIFY(readUntil(stream, "\r\n").startsWith("+OK"));
}

void tst_TlsConnection::failedStartTlsClosesTheConnection()
{
    // The system store does not know the test authority, so the handshake fails; the connection
    // must be gone, so that nothing (a login above all) can follow in clear.
    TClientSocket socket(nullptr);
    aim(socket, "localhost", m_dovecot->port(), TlsMode::StartTls);
    socket.Open();
    TWinSocketStream stream(socket, WaitMs);
    QVERIFY(readUntil(stream, "\r\n").startsWith("+OK"));
    QVERIFY(exchange(stream, "STLS").startsWith("+OK"));

    QVERIFY_THROWS_EXCEPTION(SocketError, socket.StartTls());

    QVERIFY(!socket.Active());
    QVERIFY(!socket.TlsActive());
    QVERIFY_THROWS_EXCEPTION(SocketError, stream.Write("USER " + User.toUtf8() + "\r\n"));
}

void tst_TlsConnection::handshakeWithAPlainServerFails()
{
    ScriptedPop3Server server;
    server.send("+OK plain POP3 here\r\n").stall(WaitMs);
    server.start();
    TClientSocket socket(nullptr);
    aim(socket, "127.0.0.1", server.port(), TlsMode::Implicit);

    try {
        socket.Open();
        QFAIL("the handshake should have failed");
    } catch (const SocketError& error) {
        QVERIFY2(error.text().startsWith(QStringLiteral("The TLS handshake failed: ")),
                 qPrintable(error.text()));
        QVERIFY2(error.text().endsWith(QStringLiteral(" in SSL_connect")),
                 qPrintable(error.text()));
        QVERIFY(!error.isStopped());
    }
    QVERIFY(!socket.Active());
    QVERIFY(server.waitClientClosed(WaitMs));
}

void tst_TlsConnection::interruptEndsAStalledHandshake()
{
    // The listener's system completes the connect, but nobody ever answers the client's hello.
    // The small test authority keeps the loading of trusted certificates, which is work rather
    // than a wait, out of the measured time.
    LoopbackListener silent;
    TClientSocket socket(nullptr);
    aim(socket, "127.0.0.1", silent.port(), TlsMode::Implicit);
    socket.setTrustedCaFile(m_dovecot->caCertificateFile());

    const InterruptProbe result = InterruptProbe::run(socket, [&] { socket.Open(); });

    QVERIFY2(result.stopped, qPrintable(result.text));
    QVERIFY2(result.msAfterInterrupt < StopWithinMs,
             qPrintable(QString::number(result.msAfterInterrupt)));
    QVERIFY(!socket.Active());
}

void tst_TlsConnection::interruptEndsAWaitUnderTls()
{
    TClientSocket socket(nullptr);
    aim(socket, "localhost", m_dovecot->pop3sPort(), TlsMode::Implicit);
    socket.setTrustedCaFile(m_dovecot->caCertificateFile());
    socket.Open();
    TWinSocketStream stream(socket, 10000);
    QVERIFY(readUntil(stream, "\r\n").startsWith("+OK"));

    const InterruptProbe result = InterruptProbe::run(socket, [&] { stream.WaitForData(10000); });

    QVERIFY2(result.stopped, qPrintable(result.text));
    QVERIFY2(result.msAfterInterrupt < StopWithinMs,
             qPrintable(QString::number(result.msAfterInterrupt)));
    QVERIFY(socket.Active());
}

QTEST_GUILESS_MAIN(tst_TlsConnection)
#include "tst_TlsConnection.moc"
