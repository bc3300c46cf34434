#include "TestAuthority.h"
#include "TlsPipe.h"
#include "TlsPipeContext.h"

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A client pipe against a real server, openssl s_server on 127.0.0.1, through a plain blocking
// socket of the test's: the bytes the pipe makes must be what another implementation takes, and
// the other way round, down to the close_notify of both ends.
class tst_TlsPipeOpensslServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_certificates.make()); }
    void httpsPage();

private:
    TestAuthority m_certificates;
};

void tst_TlsPipeOpensslServer::httpsPage()
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        QSKIP("The openssl command is not installed.");
    // Port 0: the server takes a free port and names it on its ACCEPT line.
    QProcess peer;
    peer.setProcessChannelMode(QProcess::SeparateChannels);
    peer.start(openssl,
               {QStringLiteral("s_server"), QStringLiteral("-accept"),
                QStringLiteral("127.0.0.1:0"), QStringLiteral("-cert"), m_certificates.leafFile(),
                QStringLiteral("-key"), m_certificates.leafFile(), QStringLiteral("-www"),
                QStringLiteral("-naccept"), QStringLiteral("1")});
    QVERIFY(peer.waitForStarted(10000));
    const auto stopPeer = qScopeGuard([&peer] {
        if (peer.state() != QProcess::NotRunning) {
            ::kill(pid_t(peer.processId()), SIGKILL);
            peer.waitForFinished(10000);
        }
    });
    QByteArray announced;
    const auto hasPort = [&announced] {
        const qsizetype line = announced.indexOf("ACCEPT ");
        return line >= 0 && announced.indexOf('\n', line) >= 0;
    };
    for (int i = 0; i < 100 && !hasPort(); ++i) {
        peer.waitForReadyRead(100);
        announced += peer.readAllStandardOutput();
    }
    const qsizetype colon = announced.indexOf("ACCEPT 127.0.0.1:");
    QVERIFY2(colon >= 0, announced.constData());
    const int port = announced.mid(colon + 17).trimmed().toInt();
    QVERIFY(port > 0);

    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(socket >= 0);
    const auto closeSocket = qScopeGuard([socket] { ::close(socket); });
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const TlsPipeContext clientSide = m_certificates.clientContext();
    TlsPipe client(clientSide, {QStringLiteral("localhost"), {QByteArray("http/1.1")}});
    QByteArray reply;
    bool asked = false;
    bool ended = false;
    for (int round = 0; round < 1000 && !ended && client.peerEnd() == TlsPipe::PeerEnd::Open &&
                        client.state() != TlsPipe::State::Failed;
         ++round) {
        if (client.state() == TlsPipe::State::Established && !asked) {
            client.sendPlaintext("GET / HTTP/1.0\r\n\r\n");
            asked = true;
        }
        const QByteArray out = client.takeCiphertext();
        QCOMPARE(::send(socket, out.constData(), size_t(out.size()), MSG_NOSIGNAL),
                 ssize_t(out.size()));
        pollfd readable = {socket, POLLIN, 0};
        QVERIFY2(::poll(&readable, 1, 10000) == 1, "the server went silent");
        char buffer[65536];
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        QVERIFY(got >= 0);
        if (got == 0) {
            client.endOfCiphertext();
            ended = true;
        } else {
            client.receiveCiphertext(QByteArrayView(buffer, got));
        }
        reply += client.takePlaintext();
    }

    QVERIFY2(client.state() == TlsPipe::State::Established, qPrintable(client.failure().reason));
    QVERIFY(!ended);
    // Our close_notify in answer; the server then ends its stream.
    client.close();
    QVERIFY(client.closeSent());
    const QByteArray closing = client.takeCiphertext();
    QCOMPARE(::send(socket, closing.constData(), size_t(closing.size()), MSG_NOSIGNAL),
             ssize_t(closing.size()));
    pollfd readable = {socket, POLLIN, 0};
    QVERIFY2(::poll(&readable, 1, 10000) == 1, "the server did not end its stream");
    char rest[16];
    QCOMPARE(::recv(socket, rest, sizeof rest, 0), ssize_t(0));
    QVERIFY(client.verification().passed());
    QVERIFY2(reply.startsWith("HTTP/1.0 200 ok"), reply.left(200).constData());
    QVERIFY(reply.contains("TLSv1.3"));
    QCOMPARE(client.peerEnd(), TlsPipe::PeerEnd::CloseNotify);
}

QTEST_GUILESS_MAIN(tst_TlsPipeOpensslServer)
#include "tst_TlsPipeOpensslServer.moc"
