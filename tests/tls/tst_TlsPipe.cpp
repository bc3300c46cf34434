#include "AuthorityFolder.h"
#include "CertificateFields.h"
#include "KeyLogFile.h"
#include "LeafCertificates.h"
#include "LocalAuthority.h"
#include "TlsError.h"
#include "TlsPipe.h"
#include "TlsPipeContext.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <csignal>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::time_t kDay = 24 * 3600;

// Moves the ciphertext of each pipe to the other until neither has any, and gathers the plaintext
// each received. Returns false when it did not settle within the bound.
struct Pump
{
    QByteArray atServer;
    QByteArray atClient;

    bool run(TlsPipe& server, TlsPipe& client)
    {
        for (int round = 0; round < 10000; ++round) {
            const QByteArray toServer = client.takeCiphertext();
            const QByteArray toClient = server.takeCiphertext();
            if (!toServer.isEmpty())
                server.receiveCiphertext(toServer);
            if (!toClient.isEmpty())
                client.receiveCiphertext(toClient);
            atServer += server.takePlaintext();
            atClient += client.takePlaintext();
            if (toServer.isEmpty() && toClient.isEmpty() && client.ciphertextPending() == 0 &&
                server.ciphertextPending() == 0)
                return true;
        }
        return false;
    }
};

bool writePem(const QString& path, X509* certificate, EVP_PKEY* key)
{
    BIO* file = BIO_new_file(QFile::encodeName(path).constData(), "w");
    const bool written =
        file && PEM_write_bio_X509(file, certificate) == 1 &&
        (!key || PEM_write_bio_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1);
    BIO_free(file);
    return written;
}

// A certificate for localhost signed by issuerKey (self-signed when issuer is null), valid over
// the given times; for the certificates a check must refuse.
OpenSsl::Certificate makeCertificate(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                                     std::time_t notBefore, std::time_t notAfter)
{
    OpenSsl::Certificate made(X509_new());
    X509* certificate = made.get();
    X509_set_version(certificate, 2);
    CertificateFields::setRandomSerial(certificate);
    CertificateFields::setValidity(certificate, notBefore, notAfter);
    CertificateFields::setCommonName(X509_get_subject_name(certificate), "localhost");
    X509_set_issuer_name(certificate, X509_get_subject_name(issuer ? issuer : certificate));
    X509_set_pubkey(certificate, key);
    CertificateFields::addExtension(certificate, issuer ? issuer : certificate,
                                    NID_subject_alt_name, "DNS:localhost");
    X509_sign(certificate, issuerKey, EVP_sha256());
    return made;
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator{quint32(size)};
    for (char& b : bytes)
        b = char(generator.generate());
    return bytes;
}

} // namespace

class tst_TlsPipe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyByteBothWays_data();
    void everyByteBothWays();
    void leafForTheServerName();
    void alpn_data();
    void alpn();
    void refusedCertificate_data();
    void refusedCertificate();
    void closeNotifyAndTruncation();
    void endDuringTheHandshake();
    void notAClientHello();
    void lowestVersion_data();
    void lowestVersion();
    void clientCertificate();
    void keysLogged();
    void encryptedKeyRefused();
    void againstOpensslServer();

private:
    TlsPipeContext serverContext(KeyLogFile* keyLog = nullptr) const;
    TlsPipeContext clientContext(bool acceptAny = false) const;
    // Runs the handshake, resuming the server at the ClientHello with answer.
    bool handshake(TlsPipe& server, TlsPipe& client, const TlsPipe::Answer& answer = {});

    QTemporaryDir m_folder;
    std::unique_ptr<LocalAuthority> m_authority;
    std::unique_ptr<LeafCertificates> m_leaves;
    QString m_authorityFile;
    QString m_leafFile; // the certificate for localhost and 127.0.0.1, its key after it
};

void tst_TlsPipe::initTestCase()
{
    QVERIFY(m_folder.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_folder.filePath(QStringLiteral("data"))));
    m_authority = std::make_unique<LocalAuthority>(
        LocalAuthority::openOrCreate(AuthorityFolder::fromEnvironment()));
    m_authorityFile = m_folder.filePath(QStringLiteral("authority.crt"));
    m_authority->exportCertificate(m_authorityFile);
    m_leaves = std::make_unique<LeafCertificates>(*m_authority);
    const OpenSsl::Certificate leaf = m_leaves->forConnection(
        {QByteArray(), QStringLiteral("127.0.0.1"), QStringLiteral("localhost")});
    m_leafFile = m_folder.filePath(QStringLiteral("leaf.pem"));
    QVERIFY(writePem(m_leafFile, leaf.get(), m_leaves->key()));
}

TlsPipeContext tst_TlsPipe::serverContext(KeyLogFile* keyLog) const
{
    TlsPipeContext::Settings settings;
    settings.certificateFile = m_leafFile;
    settings.keyLog = keyLog;
    return TlsPipeContext::forServer(settings);
}

TlsPipeContext tst_TlsPipe::clientContext(bool acceptAny) const
{
    TlsPipeContext::Settings settings;
    settings.acceptAnyCertificate = acceptAny;
    settings.useSystemTrustStore = false;
    settings.extraTrustedCaFile = m_authorityFile;
    return TlsPipeContext::forClient(settings);
}

bool tst_TlsPipe::handshake(TlsPipe& server, TlsPipe& client, const TlsPipe::Answer& answer)
{
    Pump pump;
    if (!pump.run(server, client))
        return false;
    if (server.state() == TlsPipe::State::WaitingAtClientHello) {
        server.resume(answer);
        if (!pump.run(server, client))
            return false;
    }
    return server.state() == TlsPipe::State::Established &&
           client.state() == TlsPipe::State::Established;
}

void tst_TlsPipe::everyByteBothWays_data()
{
    QTest::addColumn<qsizetype>("size");

    QTest::newRow("1 B") << qsizetype(1);
    QTest::newRow("64 KiB") << qsizetype(64 * 1024);
    QTest::newRow("4 MiB") << qsizetype(4 * 1024 * 1024);
}

void tst_TlsPipe::everyByteBothWays()
{
    QFETCH(qsizetype, size);
    const TlsPipeContext serverSide = serverContext();
    const TlsPipeContext clientSide = clientContext();
    TlsPipe server(serverSide);
    TlsPipe client(clientSide, {QStringLiteral("localhost"), {}});
    const QByteArray up = randomBytes(size);
    const QByteArray down = randomBytes(size + 1);

    // Given before the handshake: it waits in the pipe and goes after it.
    client.sendPlaintext(up);
    Pump pump;
    QVERIFY(pump.run(server, client));
    QCOMPARE(server.state(), TlsPipe::State::WaitingAtClientHello);
    QCOMPARE(server.clientHello().serverName, QByteArray("localhost"));
    server.resume({});
    server.sendPlaintext(down);
    QVERIFY(pump.run(server, client));

    QCOMPARE(client.state(), TlsPipe::State::Established);
    QCOMPARE(server.state(), TlsPipe::State::Established);
    QVERIFY(client.verification().passed());
    QCOMPARE(pump.atServer.size(), up.size());
    QVERIFY(pump.atServer == up);
    QCOMPARE(pump.atClient.size(), down.size());
    QVERIFY(pump.atClient == down);
    QCOMPARE(SSL_version(client.handle()), TLS1_3_VERSION);
}

void tst_TlsPipe::leafForTheServerName()
{
    const TlsPipeContext serverSide = TlsPipeContext::forServer({});
    const TlsPipeContext clientSide = clientContext();
    TlsPipe server(serverSide);
    TlsPipe client(clientSide, {QStringLiteral("mail.example.org"), {}});
    Pump pump;
    QVERIFY(pump.run(server, client));
    QCOMPARE(server.state(), TlsPipe::State::WaitingAtClientHello);

    const OpenSsl::Certificate leaf = m_leaves->forConnection(
        {server.clientHello().serverName, QStringLiteral("127.0.0.1"), QString()});
    server.resume({leaf.get(), m_leaves->key(), QByteArray()});
    QVERIFY(pump.run(server, client));

    QCOMPARE(client.state(), TlsPipe::State::Established);
    QVERIFY(client.verification().passed());
    QCOMPARE(X509_cmp(SSL_get0_peer_certificate(client.handle()), leaf.get()), 0);
}

void tst_TlsPipe::alpn_data()
{
    QTest::addColumn<QList<QByteArray>>("offered");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("agreed");

    const QList<QByteArray> both{"h2", "http/1.1"};
    QTest::newRow("h2") << both << QByteArray("h2") << QByteArray("h2");
    QTest::newRow("http/1.1") << both << QByteArray("http/1.1") << QByteArray("http/1.1");
    QTest::newRow("none answered") << both << QByteArray() << QByteArray();
    QTest::newRow("not offered") << both << QByteArray("imap") << QByteArray();
    QTest::newRow("none offered") << QList<QByteArray>() << QByteArray("h2") << QByteArray();
}

void tst_TlsPipe::alpn()
{
    QFETCH(QList<QByteArray>, offered);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, agreed);
    const TlsPipeContext serverSide = serverContext();
    const TlsPipeContext clientSide = clientContext();
    TlsPipe server(serverSide);
    TlsPipe client(clientSide, {QStringLiteral("localhost"), offered});

    QVERIFY(handshake(server, client, {nullptr, nullptr, answer}));

    QCOMPARE(server.clientHello().alpnOffered, offered);
    QCOMPARE(server.alpn(), agreed);
    QCOMPARE(client.alpn(), agreed);
}

void tst_TlsPipe::refusedCertificate_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("kind");
    QTest::addColumn<long>("code");
    QTest::addColumn<QString>("why");

    QTest::newRow("wrong name") << QStringLiteral("other.example") << 0
                                << long(X509_V_ERR_HOSTNAME_MISMATCH)
                                << QStringLiteral("hostname mismatch");
    QTest::newRow("wrong address")
        << QStringLiteral("127.0.0.2") << 0 << long(X509_V_ERR_IP_ADDRESS_MISMATCH)
        << QStringLiteral("IP address mismatch");
    QTest::newRow("expired") << QStringLiteral("localhost") << 1
                             << long(X509_V_ERR_CERT_HAS_EXPIRED)
                             << QStringLiteral("certificate has expired");
    QTest::newRow("self-signed") << QStringLiteral("localhost") << 2
                                 << long(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT)
                                 << QStringLiteral("self-signed certificate");
}

void tst_TlsPipe::refusedCertificate()
{
    QFETCH(QString, host);
    QFETCH(int, kind);
    QFETCH(long, code);
    QFETCH(QString, why);
    const std::time_t now = std::time(nullptr);
    const OpenSsl::Key key(EVP_EC_gen("P-256"));
    OpenSsl::Certificate presented;
    if (kind == 1)
        presented = makeCertificate(key.get(), m_authority->certificate(), m_authority->key(),
                                    now - 30 * kDay, now - kDay);
    else if (kind == 2)
        presented = makeCertificate(key.get(), nullptr, key.get(), now - kDay, now + kDay);
    const TlsPipe::Answer answer{presented.get(), key.get(), QByteArray()};
    const TlsPipeContext serverSide = serverContext();

    {
        const TlsPipeContext clientSide = clientContext();
        TlsPipe server(serverSide);
        TlsPipe client(clientSide, {host, {}});
        QVERIFY(!handshake(server, client, answer));

        QCOMPARE(client.state(), TlsPipe::State::Failed);
        QVERIFY2(client.failure().reason.startsWith(
                     QStringLiteral("The TLS handshake failed: certificate verify failed (") + why),
                 qPrintable(client.failure().reason));
        QVERIFY(client.failure().libraryCode != 0);
        QCOMPARE(client.verification().code, code);
        QVERIFY(!client.failure().alertSent.isEmpty());
        QCOMPARE(server.state(), TlsPipe::State::Failed);
        QCOMPARE(server.failure().alertReceived, client.failure().alertSent);
    }
    {
        // Accepting any certificate: the same check, kept, and the handshake goes through.
        const TlsPipeContext clientSide = clientContext(true);
        TlsPipe server(serverSide);
        TlsPipe client(clientSide, {host, {}});
        QVERIFY(handshake(server, client, answer));
        QCOMPARE(client.verification().code, code);
        QCOMPARE(client.verification().reason, why);
    }
}

void tst_TlsPipe::closeNotifyAndTruncation()
{
    const TlsPipeContext serverSide = serverContext();
    const TlsPipeContext clientSide = clientContext();
    {
        TlsPipe server(serverSide);
        TlsPipe client(clientSide, {QStringLiteral("localhost"), {}});
        QVERIFY(handshake(server, client));
        client.sendPlaintext("last words");
        client.close();
        QVERIFY(client.closeSent());
        Pump pump;
        QVERIFY(pump.run(server, client));
        server.endOfCiphertext();
        QCOMPARE(pump.atServer, QByteArray("last words"));
        QCOMPARE(server.peerEnd(), TlsPipe::PeerEnd::CloseNotify);
        QCOMPARE(server.state(), TlsPipe::State::Established);

        // A half-close: the side that received close_notify may still send.
        server.sendPlaintext("reply after the close");
        server.close();
        QVERIFY(pump.run(server, client));
        QCOMPARE(pump.atClient, QByteArray("reply after the close"));
        QCOMPARE(client.peerEnd(), TlsPipe::PeerEnd::CloseNotify);
    }
    {
        TlsPipe server(serverSide);
        TlsPipe client(clientSide, {QStringLiteral("localhost"), {}});
        QVERIFY(handshake(server, client));
        client.sendPlaintext("cut short");
        server.receiveCiphertext(client.takeCiphertext());
        server.endOfCiphertext();

        QCOMPARE(server.takePlaintext(), QByteArray("cut short"));
        QCOMPARE(server.peerEnd(), TlsPipe::PeerEnd::WithoutCloseNotify);
        QCOMPARE(server.state(), TlsPipe::State::Established);
    }
}

void tst_TlsPipe::endDuringTheHandshake()
{
    const TlsPipeContext clientSide = clientContext();
    TlsPipe client(clientSide, {QStringLiteral("localhost"), {}});
    QVERIFY(client.ciphertextPending() > 0);

    client.endOfCiphertext();

    QCOMPARE(client.state(), TlsPipe::State::Failed);
    QVERIFY2(client.failure().reason.startsWith(QStringLiteral("The TLS handshake failed: ")),
             qPrintable(client.failure().reason));
}

void tst_TlsPipe::notAClientHello()
{
    const TlsPipeContext serverSide = serverContext();
    TlsPipe server(serverSide);

    server.receiveCiphertext("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");

    QCOMPARE(server.state(), TlsPipe::State::Failed);
    QVERIFY2(server.failure().reason.startsWith(QStringLiteral("The TLS handshake failed: ")),
             qPrintable(server.failure().reason));
    QVERIFY(server.failure().libraryCode != 0);
}

void tst_TlsPipe::lowestVersion_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<int>("clientHighest");
    QTest::addColumn<bool>("agreed");

    QTest::newRow("TLS 1.2 by default") << false << TLS1_2_VERSION << true;
    QTest::newRow("TLS 1.1 refused") << false << TLS1_1_VERSION << false;
    QTest::newRow("TLS 1.0 refused") << false << TLS1_VERSION << false;
    QTest::newRow("TLS 1.0 when legacy") << true << TLS1_VERSION << true;
}

void tst_TlsPipe::lowestVersion()
{
    QFETCH(bool, legacy);
    QFETCH(int, clientHighest);
    QFETCH(bool, agreed);
    TlsPipeContext::Settings serverSettings;
    serverSettings.certificateFile = m_leafFile;
    serverSettings.legacyVersions = legacy;
    const TlsPipeContext serverSide = TlsPipeContext::forServer(serverSettings);
    TlsPipeContext::Settings clientSettings;
    clientSettings.legacyVersions = true;
    clientSettings.useSystemTrustStore = false;
    clientSettings.extraTrustedCaFile = m_authorityFile;
    const TlsPipeContext clientSide = TlsPipeContext::forClient(clientSettings);
    SSL_CTX_set_max_proto_version(clientSide.handle(), clientHighest);
    TlsPipe server(serverSide);
    TlsPipe client(clientSide, {QStringLiteral("localhost"), {}});

    QCOMPARE(handshake(server, client), agreed);

    if (agreed)
        QCOMPARE(SSL_version(server.handle()), clientHighest);
    else
        QVERIFY2(server.failure().reason.contains(QStringLiteral("unsupported protocol")),
                 qPrintable(server.failure().reason));
}

namespace {

int acceptAnyPeer(int, X509_STORE_CTX*)
{
    return 1;
}

} // namespace

void tst_TlsPipe::clientCertificate()
{
    const TlsPipeContext serverSide = serverContext();
    SSL_CTX_set_verify(serverSide.handle(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       acceptAnyPeer);
    {
        const TlsPipeContext clientSide = clientContext();
        TlsPipe server(serverSide);
        TlsPipe client(clientSide, {QStringLiteral("localhost"), {}});
        QVERIFY(!handshake(server, client));
        QCOMPARE(server.state(), TlsPipe::State::Failed);
    }
    TlsPipeContext::Settings settings;
    settings.certificateFile = m_leafFile;
    settings.useSystemTrustStore = false;
    settings.extraTrustedCaFile = m_authorityFile;
    const TlsPipeContext clientSide = TlsPipeContext::forClient(settings);
    TlsPipe server(serverSide);
    TlsPipe client(clientSide, {QStringLiteral("localhost"), {}});
    QVERIFY(handshake(server, client));
    // The server of TLS 1.3 learns of the client's certificate with the client's first flight.
    client.sendPlaintext("x");
    Pump pump;
    QVERIFY(pump.run(server, client));

    X509* seen = SSL_get0_peer_certificate(server.handle());
    QVERIFY(seen);
    QCOMPARE(X509_check_host(seen, "localhost", 0, 0, nullptr), 1);
}

void tst_TlsPipe::keysLogged()
{
    const QString path = m_folder.filePath(QStringLiteral("session.keys"));
    KeyLogFile keys(path);
    const TlsPipeContext serverSide = serverContext(&keys);
    const TlsPipeContext clientSide = clientContext();
    TlsPipe server(serverSide);
    TlsPipe client(clientSide, {QStringLiteral("localhost"), {}});
    QVERIFY(handshake(server, client));

    QFile in(path);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = in.readAll().split('\n');
    QStringList labels;
    QByteArray clientRandom;
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(' ');
        QCOMPARE(fields.size(), 3);
        labels.append(QString::fromLatin1(fields[0]));
        QCOMPARE(fields[1].size(), 64);
        QVERIFY(clientRandom.isEmpty() || clientRandom == fields[1]);
        clientRandom = fields[1];
    }
    labels.sort();
    QCOMPARE(labels, QStringList({QStringLiteral("CLIENT_HANDSHAKE_TRAFFIC_SECRET"),
                                  QStringLiteral("CLIENT_TRAFFIC_SECRET_0"),
                                  QStringLiteral("EXPORTER_SECRET"),
                                  QStringLiteral("SERVER_HANDSHAKE_TRAFFIC_SECRET"),
                                  QStringLiteral("SERVER_TRAFFIC_SECRET_0")}));
    unsigned char random[32];
    SSL_get_client_random(server.handle(), random, sizeof random);
    QCOMPARE(clientRandom,
             QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex());
}

void tst_TlsPipe::encryptedKeyRefused()
{
    const QString path = m_folder.filePath(QStringLiteral("encrypted.pem"));
    const OpenSsl::Key key(EVP_EC_gen("P-256"));
    const std::time_t now = std::time(nullptr);
    const OpenSsl::Certificate certificate =
        makeCertificate(key.get(), nullptr, key.get(), now - kDay, now + kDay);
    BIO* file = BIO_new_file(QFile::encodeName(path).constData(), "w");
    QVERIFY(file);
    PEM_write_bio_X509(file, certificate.get());
    static char passphrase[] = "secret";
    PEM_write_bio_PrivateKey(file, key.get(), EVP_aes_128_cbc(), nullptr, 0, nullptr, passphrase);
    BIO_free(file);
    TlsPipeContext::Settings settings;
    settings.certificateFile = path;

    try {
        TlsPipeContext::forServer(settings);
        QFAIL("an encrypted key was taken");
    } catch (const TlsError& error) {
        QVERIFY2(error.reason().contains(QStringLiteral("an encrypted key is refused")),
                 qPrintable(error.reason()));
    }
}

void tst_TlsPipe::againstOpensslServer()
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        QSKIP("The openssl command is not installed.");
    // Port 0: the server takes a free port and names it on its ACCEPT line.
    QProcess peer;
    peer.setProcessChannelMode(QProcess::SeparateChannels);
    peer.start(openssl, {QStringLiteral("s_server"), QStringLiteral("-accept"),
                         QStringLiteral("127.0.0.1:0"), QStringLiteral("-cert"), m_leafFile,
                         QStringLiteral("-key"), m_leafFile, QStringLiteral("-www"),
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

    const TlsPipeContext clientSide = clientContext();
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

QTEST_GUILESS_MAIN(tst_TlsPipe)
#include "tst_TlsPipe.moc"
