#include "KeyLogFile.h"
#include "TestAuthority.h"
#include "TlsError.h"
#include "TlsPipe.h"
#include "TlsPipeContext.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <ctime>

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
    void plaintextWaitsForTheHandshake();

private:
    TlsPipeContext serverContext(KeyLogFile* keyLog = nullptr) const
    {
        return m_certificates.serverContext(keyLog);
    }
    TlsPipeContext clientContext(bool acceptAny = false) const
    {
        return m_certificates.clientContext(acceptAny);
    }
    // Runs the handshake, resuming the server at the ClientHello with answer.
    bool handshake(TlsPipe& server, TlsPipe& client, const TlsPipe::Answer& answer = {});

    TestAuthority m_certificates;
};

void tst_TlsPipe::initTestCase()
{
    QVERIFY(m_certificates.make());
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

    const OpenSsl::Certificate leaf = m_certificates.leaves().forConnection(
        {server.clientHello().serverName, QStringLiteral("127.0.0.1"), QString()});
    server.resume({leaf.get(), m_certificates.leaves().key(), QByteArray()});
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
        presented = TestAuthority::certificateFor(
            key.get(), m_certificates.authority().certificate(), m_certificates.authority().key(),
            now - 30 * kDay, now - kDay);
    else if (kind == 2)
        presented =
            TestAuthority::certificateFor(key.get(), nullptr, key.get(), now - kDay, now + kDay);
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

        // The peer may only have stopped sending: the other way still works.
        server.sendPlaintext("still heard");
        QCOMPARE(server.state(), TlsPipe::State::Established);
        client.receiveCiphertext(server.takeCiphertext());
        QCOMPARE(client.takePlaintext(), QByteArray("still heard"));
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

    // The client gives up while the server waits at its ClientHello: taken at the resume.
    const TlsPipeContext serverSide = serverContext();
    TlsPipe server(serverSide);
    TlsPipe second(clientSide, {QStringLiteral("localhost"), {}});
    server.receiveCiphertext(second.takeCiphertext());
    QCOMPARE(server.state(), TlsPipe::State::WaitingAtClientHello);
    server.endOfCiphertext();
    QCOMPARE(server.state(), TlsPipe::State::WaitingAtClientHello);
    server.resume({});
    QCOMPARE(server.state(), TlsPipe::State::Failed);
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
    serverSettings.certificateFile = m_certificates.leafFile();
    serverSettings.legacyVersions = legacy;
    const TlsPipeContext serverSide = TlsPipeContext::forServer(serverSettings);
    TlsPipeContext::Settings clientSettings;
    clientSettings.legacyVersions = true;
    clientSettings.useSystemTrustStore = false;
    clientSettings.extraTrustedCaFile = m_certificates.authorityFile();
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
    settings.certificateFile = m_certificates.leafFile();
    settings.useSystemTrustStore = false;
    settings.extraTrustedCaFile = m_certificates.authorityFile();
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
    const QString path = m_certificates.filePath(QStringLiteral("session.keys"));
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
    const QString path = m_certificates.filePath(QStringLiteral("encrypted.pem"));
    const OpenSsl::Key key(EVP_EC_gen("P-256"));
    const std::time_t now = std::time(nullptr);
    const OpenSsl::Certificate certificate =
        TestAuthority::certificateFor(key.get(), nullptr, key.get(), now - kDay, now + kDay);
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

void tst_TlsPipe::plaintextWaitsForTheHandshake()
{
    const TlsPipeContext serverSide = serverContext();
    const TlsPipeContext clientSide = clientContext();
    TlsPipe server(serverSide);
    TlsPipe client(clientSide, {QStringLiteral("localhost"), {}});
    client.sendPlaintext("early");
    // Counted as waiting until the handshake lets it be encrypted.
    QCOMPARE(client.plaintextWaiting(), qsizetype(5));
    Pump pump;
    QVERIFY(pump.run(server, client));
    QCOMPARE(server.state(), TlsPipe::State::WaitingAtClientHello);
    QCOMPARE(client.plaintextWaiting(), qsizetype(5));
    server.resume({});
    QVERIFY(pump.run(server, client));
    QCOMPARE(client.state(), TlsPipe::State::Established);
    QCOMPARE(client.plaintextWaiting(), qsizetype(0));
    QCOMPARE(pump.atServer, QByteArray("early"));
}

QTEST_GUILESS_MAIN(tst_TlsPipe)
#include "tst_TlsPipe.moc"
