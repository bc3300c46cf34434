#include "DialogueTexts.h"
#include "PeerProcesses.h"
#include "PrivateDovecot.h"
#include "TForm1.h"
#include "TestCertificates.h"
#include "TlsMode.h"
#include "TranscriptView.h"
#include "TsharkStreams.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <map>
#include <memory>

using namespace PeerProcesses;

namespace {

const QString TestUser = QStringLiteral("tester");
// A throwaway password of the private test server, not a secret of anybody's.
const QString TestPassword = QStringLiteral("pw-for-test");
const QByteArray TestMessage = "From: sender@example.com\r\n"
                               "Subject: through the relay\r\n"
                               "\r\n"
                               "Carried in the clear between two TLS sides.\r\n";

// The remote side of the HTTPS rows: answers each request with a body that names what was asked,
// then closes.
class HttpAnswerer : public QObject
{
public:
    HttpAnswerer()
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    received_[s] += s->readAll();
                    const QByteArray request = received_[s];
                    if (!request.contains("\r\n\r\n"))
                        return;
                    received_.erase(s);
                    const QByteArray body = "answer to " + request.left(request.indexOf("\r\n"));
                    s->write(
                        "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
            }
        });
    }
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server_.serverPort(); }

private:
    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> received_;
};

// Sends back whatever it is sent, and ends its side when the peer ends its own.
class EchoServer : public QObject
{
public:
    EchoServer()
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] { s->write(s->readAll()); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server_.serverPort(); }

private:
    QTcpServer server_;
};

// openssl s_server with the test authority's server certificate, on a free port of 127.0.0.1.
// With "-rev" it answers each line reversed, with "-www" an HTTP status page.
class OpensslServer
{
public:
    ~OpensslServer() { stop(process_); }
    bool start(const TestCertificates& certificates, const QString& mode, QString* error)
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        port_ = probe.serverPort();
        probe.close();
        process_.start(find(QStringLiteral("openssl")),
                       {QStringLiteral("s_server"), QStringLiteral("-accept"),
                        QStringLiteral("127.0.0.1:%1").arg(port_), QStringLiteral("-cert"),
                        certificates.serverCertificate, QStringLiteral("-key"),
                        certificates.serverKey, mode});
        // It says ACCEPT once it listens.
        const QDeadlineTimer deadline(kWaitMs);
        QByteArray said;
        while (!said.contains("ACCEPT") && process_.state() != QProcess::NotRunning &&
               !deadline.hasExpired()) {
            QTest::qWait(5);
            said += process_.readAllStandardOutput();
        }
        if (!said.contains("ACCEPT"))
            *error = QStringLiteral("openssl s_server did not listen: ") +
                     QString::fromLocal8Bit(said + process_.readAllStandardError());
        return said.contains("ACCEPT");
    }
    quint16 port() const { return port_; }

private:
    QProcess process_;
    quint16 port_ = 0;
};

// Mailsonde's window, driven as a user drives it: the boxes filled, Connect clicked, commands
// typed.
struct MailsondeSession
{
    MailsondeSession(quint16 port, TlsMode mode, const QString& authority)
    {
        form.setErrorDisplay([this](const QString& text) { errors.append(text); });
        ReplyBounds bounds;
        bounds.replyTimeoutMs = 20000;
        form.setReplyBounds(bounds);
        form.setStreamTimeout(20000);
        form.setTrustedCaFile(authority);
        form.Edit1->setText(QStringLiteral("127.0.0.1"));
        form.Edit2->setText(QString::number(port));
        form.cbTls->setCurrentIndex(form.cbTls->findData(int(mode)));
        form.Edit3->setText(TestUser);
        form.Edit4->setText(TestPassword);
    }
    bool click(QPushButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        const QDeadlineTimer deadline(kWaitMs);
        while (form.busy() && !deadline.hasExpired())
            QTest::qWait(5);
        QTest::qWait(20);
        return !form.busy();
    }
    QString text() const { return form.Memo1->plainText(); }

    TForm1 form;
    QStringList errors;
};

QString curl()
{
    return find(QStringLiteral("curl"));
}

mode_t modeOf(const QString& path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777
                                                                      : mode_t(-1);
}

} // namespace

// The built relay between real peers that speak TLS: curl, Python's ssl and Mailsonde as clients;
// openssl s_server and dovecot as servers; tshark reading the capture and the session keys. The
// relay runs as a process with its own data folder and a trust store of the test's own. Each peer
// is first checked without the relay in the path, so that a failure through the relay is the
// relay's.
class TestTlsPeers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void peersAnswerDirectly_data();
    void peersAnswerDirectly();
    void curlTrustsTheExportedAuthority_data();
    void curlTrustsTheExportedAuthority();
    void pythonClientThroughGeneratedCertificate();
    void remoteVerifiedAgainstPrivateAuthority_data();
    void remoteVerifiedAgainstPrivateAuthority();
    void mailsondeStlsThroughUpgrade();
    void curlStlsThroughUpgrade();
    void implicitTlsToDovecot_data();
    void implicitTlsToDovecot();
    void keyLogDecryptsWireCapture();

private:
    QString authority();

    QTemporaryDir folder_;
    TestCertificates certificates_;
    std::unique_ptr<PrivateDovecot> dovecot_;
    QString dovecotError_;
    bool relayTls_ = false;
    Trafficlens relay_;
    QString authority_;
};

void TestTlsPeers::initTestCase()
{
    QVERIFY(folder_.isValid());
    if (TestCertificates::executable().isEmpty())
        QSKIP("the openssl tool is not installed");
    QString error;
    QVERIFY2(certificates_.make(folder_.path(), &error), qPrintable(error));
    relayTls_ = Trafficlens::hasTls();
    if (!PrivateDovecot::executable().isEmpty()) {
        dovecot_ = std::make_unique<PrivateDovecot>();
        dovecot_->enableTls();
        if (!dovecot_->start(TestUser, TestPassword, {{"1.test", TestMessage}}, kWaitMs)) {
            dovecotError_ = dovecot_->errorText();
            dovecot_.reset();
        }
    } else {
        dovecotError_ = QStringLiteral("dovecot is not installed (Debian package dovecot-pop3d)");
    }
}

// The relay's authority, exported once for the whole run as a user exports it for curl.
QString TestTlsPeers::authority()
{
    if (authority_.isEmpty()) {
        QString error;
        authority_ = relay_.exportAuthority(&error);
        if (authority_.isEmpty())
            qWarning("%s", qPrintable(error));
    }
    return authority_;
}

void TestTlsPeers::peersAnswerDirectly_data()
{
    QTest::addColumn<QString>("peer");
    QTest::newRow("curl, s_server -www") << QStringLiteral("curl-https");
    QTest::newRow("python, s_server -rev") << QStringLiteral("python");
    QTest::newRow("curl, dovecot STLS") << QStringLiteral("curl-stls");
    QTest::newRow("curl, dovecot POP3S") << QStringLiteral("curl-pop3s");
}

void TestTlsPeers::peersAnswerDirectly()
{
    QFETCH(QString, peer);
    if (peer.startsWith(QLatin1String("curl")) && curl().isEmpty())
        QSKIP("curl is not installed");
    if (peer == QLatin1String("curl-https") || peer == QLatin1String("python")) {
        OpensslServer server;
        QString error;
        QVERIFY2(server.start(certificates_,
                              peer == QLatin1String("python") ? QStringLiteral("-rev")
                                                              : QStringLiteral("-www"),
                              &error),
                 qPrintable(error));
        if (peer == QLatin1String("python")) {
            const Outcome client =
                run(find(QStringLiteral("python3")),
                    {QStringLiteral("-c"),
                     QStringLiteral("import socket, ssl, sys\n"
                                    "c = ssl.create_default_context(cafile=sys.argv[1])\n"
                                    "s = c.wrap_socket(socket.create_connection(('127.0.0.1', "
                                    "int(sys.argv[2])), 30), server_hostname='localhost')\n"
                                    "s.sendall(b'hello relay\\n')\n"
                                    "got = b''\n"
                                    "while not got.endswith(b'\\n'):\n"
                                    "    piece = s.recv(100)\n"
                                    "    if not piece: break\n"
                                    "    got += piece\n"
                                    "print(got.decode().strip())\n"),
                     certificates_.caCertificate, QString::number(server.port())});
            QVERIFY2(client.exitCode == 0 && client.out.contains("yaler olleh"),
                     qPrintable(client.report()));
            return;
        }
        const Outcome client =
            run(curl(), {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("30"),
                         QStringLiteral("--cacert"), certificates_.caCertificate,
                         QStringLiteral("--resolve"),
                         QStringLiteral("localhost:%1:127.0.0.1").arg(server.port()),
                         QStringLiteral("https://localhost:%1/").arg(server.port())});
        QVERIFY2(client.exitCode == 0 && client.out.contains("s_server"),
                 qPrintable(client.report()));
        return;
    }
    if (!dovecot_)
        QSKIP(qPrintable(dovecotError_));
    const bool stls = peer == QLatin1String("curl-stls");
    const Outcome client = run(
        curl(),
        {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("30"),
         QStringLiteral("--cacert"), dovecot_->caCertificateFile(), QStringLiteral("-u"),
         TestUser + u':' + TestPassword, QStringLiteral("--ssl-reqd"),
         (stls ? QStringLiteral("pop3://127.0.0.1:%1/1") : QStringLiteral("pop3s://127.0.0.1:%1/1"))
             .arg(stls ? dovecot_->port() : dovecot_->pop3sPort())});
    QVERIFY2(client.exitCode == 0 && client.out.contains("Carried in the clear"),
             qPrintable(client.report()));
}

void TestTlsPeers::curlTrustsTheExportedAuthority_data()
{
    QTest::addColumn<bool>("sni");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("a name sent") << true << true;
    QTest::newRow("no name sent") << false << true;
    QTest::newRow("another authority refused") << true << false;
}

// curl verifies the certificate that the relay makes for the name it asks for (or, with no name
// sent, for the address it reached) against the authority the relay exported, and nothing else.
void TestTlsPeers::curlTrustsTheExportedAuthority()
{
    QFETCH(bool, sni);
    QFETCH(bool, trusted);
    if (!relayTls_)
        QSKIP("this build of trafficlens has no TLS options");
    if (curl().isEmpty())
        QSKIP("curl is not installed");
    const QString exported = authority();
    QVERIFY(!exported.isEmpty());
    HttpAnswerer remote;
    QVERIFY(remote.listen());
    QString error;
    QVERIFY2(relay_.start({QStringLiteral("--local-tls"), QStringLiteral("generate"),
                           QStringLiteral("--remote"),
                           QStringLiteral("127.0.0.1:%1").arg(remote.port())},
                          &error),
             qPrintable(error));
    const quint16 port = relay_.port();
    QStringList arguments{
        QStringLiteral("-sS"),      QStringLiteral("--max-time"),
        QStringLiteral("30"),       QStringLiteral("--http1.1"),
        QStringLiteral("--cacert"), trusted ? exported : certificates_.caCertificate};
    if (sni) {
        arguments << QStringLiteral("--resolve")
                  << QStringLiteral("relayed.example:%1:127.0.0.1").arg(port)
                  << QStringLiteral("https://relayed.example:%1/named").arg(port);
    } else {
        arguments << QStringLiteral("https://127.0.0.1:%1/unnamed").arg(port);
    }
    const Outcome client = run(curl(), arguments);
    if (trusted) {
        QVERIFY2(client.exitCode == 0, qPrintable(client.report()));
        QCOMPARE(client.out, QByteArray(sni ? "answer to GET /named HTTP/1.1"
                                            : "answer to GET /unnamed HTTP/1.1"));
    } else {
        // 60: the peer's certificate could not be verified.
        QVERIFY2(client.exitCode == 60, qPrintable(client.report()));
    }
    relay_.stop();
}

// Python's ssl module as the client, every byte checked both ways.
void TestTlsPeers::pythonClientThroughGeneratedCertificate()
{
    if (!relayTls_)
        QSKIP("this build of trafficlens has no TLS options");
    const QString exported = authority();
    QVERIFY(!exported.isEmpty());
    EchoServer remote;
    QVERIFY(remote.listen());
    QString error;
    QVERIFY2(relay_.start({QStringLiteral("--local-tls"), QStringLiteral("generate"),
                           QStringLiteral("--remote"),
                           QStringLiteral("127.0.0.1:%1").arg(remote.port())},
                          &error),
             qPrintable(error));
    const Outcome client =
        run(find(QStringLiteral("python3")),
            {QStringLiteral("-c"),
             QStringLiteral("import random, socket, ssl, sys\n"
                            "c = ssl.create_default_context(cafile=sys.argv[1])\n"
                            "s = c.wrap_socket(socket.create_connection(('127.0.0.1', "
                            "int(sys.argv[2])), 30), server_hostname='localhost')\n"
                            "data = random.Random(7).randbytes(65537)\n"
                            "s.sendall(data)\n"
                            "got = b''\n"
                            "while len(got) < len(data):\n"
                            "    piece = s.recv(65536)\n"
                            "    if not piece: break\n"
                            "    got += piece\n"
                            "print('same' if got == data else 'differ', len(got), s.version())\n"),
             exported, QString::number(relay_.port())});
    QVERIFY2(client.exitCode == 0 && client.out.startsWith("same 65537 TLSv1."),
             qPrintable(client.report()));
    relay_.stop();
}

void TestTlsPeers::remoteVerifiedAgainstPrivateAuthority_data()
{
    QTest::addColumn<bool>("privateAuthority");
    QTest::newRow("--remote-ca given") << true;
    QTest::newRow("not in the trust store") << false;
}

// A plaintext client, and openssl s_server behind the relay's remote TLS: the private authority
// named with --remote-ca is what lets the relay accept its certificate.
void TestTlsPeers::remoteVerifiedAgainstPrivateAuthority()
{
    QFETCH(bool, privateAuthority);
    if (!relayTls_)
        QSKIP("this build of trafficlens has no TLS options");
    OpensslServer server;
    QString error;
    QVERIFY2(server.start(certificates_, QStringLiteral("-rev"), &error), qPrintable(error));
    QStringList arguments{QStringLiteral("--remote-tls"), QStringLiteral("verify"),
                          QStringLiteral("--remote"),
                          QStringLiteral("127.0.0.1:%1").arg(server.port())};
    if (privateAuthority)
        arguments << QStringLiteral("--remote-ca") << certificates_.caCertificate;
    QVERIFY2(relay_.start(arguments, &error), qPrintable(error));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, relay_.port());
    QVERIFY(client.waitForConnected(kWaitMs));
    client.write("hello relay\n");
    QByteArray answer;
    const QDeadlineTimer deadline(kWaitMs);
    while (!answer.contains('\n') && client.state() == QAbstractSocket::ConnectedState &&
           !deadline.hasExpired()) {
        QTest::qWait(5);
        answer += client.readAll();
    }
    answer += client.readAll();
    if (privateAuthority) {
        QCOMPARE(answer, QByteArray("yaler olleh\n"));
    } else {
        // The handshake fails, the remote side is reset, and the client sees the end of its
        // stream without a byte.
        QTRY_VERIFY_WITH_TIMEOUT(client.state() == QAbstractSocket::UnconnectedState, kWaitMs);
        QCOMPARE(answer, QByteArray());
    }
    relay_.stop();
}

// Mailsonde's STLS through the relay's upgrade to dovecot: Mailsonde trusts the relay's
// authority, the relay trusts dovecot's, and the capture holds the session in the clear.
void TestTlsPeers::mailsondeStlsThroughUpgrade()
{
    if (!relayTls_)
        QSKIP("this build of trafficlens has no TLS options");
    if (!dovecot_)
        QSKIP(qPrintable(dovecotError_));
    const QString exported = authority();
    QVERIFY(!exported.isEmpty());
    QString error;
    QVERIFY2(relay_.start({QStringLiteral("--tls-upgrade"), QStringLiteral("--remote-ca"),
                           dovecot_->caCertificateFile(), QStringLiteral("--remote"),
                           QStringLiteral("127.0.0.1:%1").arg(dovecot_->port())},
                          &error),
             qPrintable(error));
    {
        MailsondeSession session(relay_.port(), TlsMode::StartTls, exported);
        QVERIFY(session.click(session.form.Button1));
        QCOMPARE(session.errors, QStringList());
        QVERIFY2(session.text().contains(QStringLiteral("TLS: TLSv1.")),
                 qPrintable(session.text()));
        QCOMPARE(session.form.statusText(), DialogueTexts::Connected);
        session.form.edCmd->setText(QStringLiteral("RETR 1"));
        QVERIFY(session.click(session.form.btnCmd));
        QVERIFY2(session.text().contains(QStringLiteral("Carried in the clear")),
                 qPrintable(session.text()));
        QVERIFY(session.click(session.form.btnDisconnect));
    }
    const QString capture = relay_.capture();
    relay_.stop();
    if (TsharkPath().isEmpty())
        QSKIP("tshark is not installed");

    // The capture holds the plaintext streams, the exchange before STLS and the one after it,
    // with nothing of the handshakes between. Reassembled as raw TCP payload they are what the
    // two peers said in the clear, whatever the analyser's dissectors make of them.
    FollowedStream stream;
    QVERIFY2(FollowTcpStream(capture, 0, &stream, &error), qPrintable(error));
    QVERIFY2(stream.fromNode0.startsWith("STLS\r\nuser tester\r\npass pw-for-test\r\n"),
             stream.fromNode0.constData());
    QVERIFY(stream.fromNode0.contains("RETR 1\r\n"));
    QVERIFY2(stream.fromNode1.startsWith("+OK"), stream.fromNode1.constData());
    QVERIFY(stream.fromNode1.contains(TestMessage));
    QVERIFY(!stream.fromNode0.contains("\x16\x03"));

    // tshark's POP dissector (decoded on dovecot's port) reads the commands before STLS as POP.
    // After a "+OK" to STLS it hands the conversation to its TLS dissector, which then finds
    // plaintext where it expects records and shows some of it as "Continuation Data"; which of
    // the later packets it takes back as POP depends on its version. So only what comes up to the
    // STLS reply is asserted as POP, and the rest as bytes above.
    const Outcome pop =
        run(TsharkPath(),
            {QStringLiteral("-r"), capture, QStringLiteral("-d"),
             QStringLiteral("tcp.port==%1,pop").arg(dovecot_->port()), QStringLiteral("-Y"),
             QStringLiteral("pop"), QStringLiteral("-T"), QStringLiteral("fields"),
             QStringLiteral("-e"), QStringLiteral("pop.request.command"), QStringLiteral("-e"),
             QStringLiteral("pop.response.indicator")});
    QVERIFY2(pop.exitCode == 0, qPrintable(pop.report()));
    const QList<QByteArray> rows = pop.out.trimmed().split('\n');
    QVERIFY2(rows.size() >= 3, pop.out.constData());
    QCOMPARE(rows.at(0).trimmed(), QByteArray("+OK"));
    QCOMPARE(rows.at(1).trimmed(), QByteArray("STLS"));
    QCOMPARE(rows.at(2).trimmed(), QByteArray("+OK"));
}

// curl's --ssl-reqd against dovecot's STLS, through the relay's upgrade.
void TestTlsPeers::curlStlsThroughUpgrade()
{
    if (!relayTls_)
        QSKIP("this build of trafficlens has no TLS options");
    if (!dovecot_)
        QSKIP(qPrintable(dovecotError_));
    if (curl().isEmpty())
        QSKIP("curl is not installed");
    const QString exported = authority();
    QVERIFY(!exported.isEmpty());
    QString error;
    QVERIFY2(relay_.start({QStringLiteral("--tls-upgrade"), QStringLiteral("--remote-ca"),
                           dovecot_->caCertificateFile(), QStringLiteral("--remote"),
                           QStringLiteral("127.0.0.1:%1").arg(dovecot_->port())},
                          &error),
             qPrintable(error));
    const Outcome client =
        run(curl(), {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("30"),
                     QStringLiteral("--ssl-reqd"), QStringLiteral("--cacert"), exported,
                     QStringLiteral("-u"), TestUser + u':' + TestPassword,
                     QStringLiteral("pop3://127.0.0.1:%1/1").arg(relay_.port())});
    QVERIFY2(client.exitCode == 0 && client.out.contains("Carried in the clear"),
             qPrintable(client.report()));
    relay_.stop();
}

void TestTlsPeers::implicitTlsToDovecot_data()
{
    QTest::addColumn<bool>("mailsonde");
    QTest::newRow("curl pop3s") << false;
    QTest::newRow("Mailsonde POP3S") << true;
}

// dovecot's POP3S port behind TLS on both sides of the relay.
void TestTlsPeers::implicitTlsToDovecot()
{
    QFETCH(bool, mailsonde);
    if (!relayTls_)
        QSKIP("this build of trafficlens has no TLS options");
    if (!dovecot_)
        QSKIP(qPrintable(dovecotError_));
    if (!mailsonde && curl().isEmpty())
        QSKIP("curl is not installed");
    const QString exported = authority();
    QVERIFY(!exported.isEmpty());
    QString error;
    QVERIFY2(relay_.start({QStringLiteral("--local-tls"), QStringLiteral("generate"),
                           QStringLiteral("--remote-tls"), QStringLiteral("verify"),
                           QStringLiteral("--remote-ca"), dovecot_->caCertificateFile(),
                           QStringLiteral("--remote"),
                           QStringLiteral("127.0.0.1:%1").arg(dovecot_->pop3sPort())},
                          &error),
             qPrintable(error));
    if (mailsonde) {
        MailsondeSession session(relay_.port(), TlsMode::Implicit, exported);
        QVERIFY(session.click(session.form.Button1));
        QCOMPARE(session.errors, QStringList());
        QCOMPARE(session.form.statusText(), DialogueTexts::Connected);
        session.form.edCmd->setText(QStringLiteral("RETR 1"));
        QVERIFY(session.click(session.form.btnCmd));
        QVERIFY2(session.text().contains(QStringLiteral("Carried in the clear")),
                 qPrintable(session.text()));
        QVERIFY(session.click(session.form.btnDisconnect));
    } else {
        const Outcome client =
            run(curl(), {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("30"),
                         QStringLiteral("--cacert"), exported, QStringLiteral("-u"),
                         TestUser + u':' + TestPassword,
                         QStringLiteral("pop3s://127.0.0.1:%1/1").arg(relay_.port())});
        QVERIFY2(client.exitCode == 0 && client.out.contains("Carried in the clear"),
                 qPrintable(client.report()));
    }
    relay_.stop();
}

// The session keys the relay writes let tshark decrypt a real capture of the loopback wire, both
// the client's connection to the relay and the relay's to the server.
void TestTlsPeers::keyLogDecryptsWireCapture()
{
    if (!relayTls_)
        QSKIP("this build of trafficlens has no TLS options");
    if (curl().isEmpty() || TsharkPath().isEmpty() || find(QStringLiteral("dumpcap")).isEmpty())
        QSKIP("curl, tshark or dumpcap is not installed");
    const QString exported = authority();
    QVERIFY(!exported.isEmpty());
    OpensslServer server;
    QString error;
    QVERIFY2(server.start(certificates_, QStringLiteral("-www"), &error), qPrintable(error));
    const QString keys = folder_.filePath(QStringLiteral("keys.txt"));
    QVERIFY2(relay_.start({QStringLiteral("--local-tls"), QStringLiteral("generate"),
                           QStringLiteral("--remote-tls"), QStringLiteral("verify"),
                           QStringLiteral("--remote-ca"), certificates_.caCertificate,
                           QStringLiteral("--remote-sni"), QStringLiteral("localhost"),
                           QStringLiteral("--keylog"), keys, QStringLiteral("--remote"),
                           QStringLiteral("127.0.0.1:%1").arg(server.port())},
                          &error),
             qPrintable(error));

    // A capture of the loopback interface needs the right to capture, which a user may not
    // have; without it there is no wire to decrypt, and the test says so.
    const QString wire = folder_.filePath(QStringLiteral("wire.pcapng"));
    QProcess dumpcap;
    dumpcap.start(
        find(QStringLiteral("dumpcap")),
        {QStringLiteral("-q"), QStringLiteral("-i"), QStringLiteral("lo"), QStringLiteral("-f"),
         QStringLiteral("tcp port %1 or tcp port %2").arg(relay_.port()).arg(server.port()),
         QStringLiteral("-w"), wire});
    QByteArray said;
    const QDeadlineTimer deadline(kWaitMs);
    while (!said.contains("File:") && dumpcap.state() != QProcess::NotRunning &&
           !deadline.hasExpired()) {
        QTest::qWait(5);
        said += dumpcap.readAllStandardError();
    }
    if (!said.contains("File:")) {
        stop(dumpcap);
        relay_.stop();
        QSKIP(qPrintable(QStringLiteral("the loopback interface cannot be captured here, so the "
                                        "key log cannot be checked against the wire: ") +
                         QString::fromLocal8Bit(said.trimmed())));
    }
    // dumpcap names its file as it opens the interface, and on a loaded machine the capture may
    // take hold a moment later: the client's first packets would then be missed and its side of
    // the relay left undecrypted. The wait is for readiness only; nothing here is timed.
    QTest::qWait(1000);
    const Outcome client =
        run(curl(), {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("30"),
                     QStringLiteral("--http1.1"), QStringLiteral("--cacert"), exported,
                     QStringLiteral("--resolve"),
                     QStringLiteral("localhost:%1:127.0.0.1").arg(relay_.port()),
                     QStringLiteral("https://localhost:%1/").arg(relay_.port())});
    QVERIFY2(client.exitCode == 0 && client.out.contains("s_server"), qPrintable(client.report()));
    // dumpcap writes what it has when it is told to end.
    QTest::qWait(500);
    stop(dumpcap);
    relay_.stop();
    QCOMPARE(modeOf(keys), mode_t(0600));

    const Outcome decrypted =
        run(TsharkPath(),
            {QStringLiteral("-r"), wire, QStringLiteral("-o"),
             QStringLiteral("tls.keylog_file:") + keys, QStringLiteral("-Y"),
             QStringLiteral("http.request"), QStringLiteral("-T"), QStringLiteral("fields"),
             QStringLiteral("-e"), QStringLiteral("tcp.dstport"), QStringLiteral("-e"),
             QStringLiteral("http.request.uri")});
    QVERIFY2(decrypted.exitCode == 0, qPrintable(decrypted.report()));
    // The request once on each side of the relay: to its port, and to the server's.
    QVERIFY2(decrypted.out.contains(QByteArray::number(relay_.port()) + "\t/"),
             decrypted.out.constData());
    QVERIFY2(decrypted.out.contains(QByteArray::number(server.port()) + "\t/"),
             decrypted.out.constData());
}

QTEST_MAIN(TestTlsPeers)
#include "tst_tlspeers.moc"
