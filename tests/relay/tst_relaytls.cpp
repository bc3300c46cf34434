// The relay's TLS: both sides' TLS in every combination with every byte checked both ways, the
// certificates the local side makes and the checks of the remote side's, client certificates,
// ALPN carried across, handshakes that fail on either side, a client that does not speak TLS,
// the STARTTLS upgrade, key logging and the settings that are refused.

#include "RelayFixture.h"
#include "TestAuthority.h"
#include "TlsPeer.h"

#include "CommandLine.h"
#include "EntryWriter.h"
#include "KeyLogFile.h"
#include "ProgramObjects.h"
#include "TClient.h"
#include "TLog.h"
#include "TMain.h"
#include "TWSocket.h"
#include "TlsError.h"
#include "TlsPipeContext.h"
#include "TlsStart.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <ctime>

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");
constexpr std::time_t kDay = 24 * 3600;

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator{seed};
    qsizetype i = 0;
    for (; i + 4 <= size; i += 4) {
        const quint32 word = generator.generate();
        memcpy(bytes.data() + i, &word, 4);
    }
    for (; i < size; ++i)
        bytes[i] = char(generator.generate());
    return bytes;
}

TlsPipe::ClientOptions clientFor(const QString& host, QList<QByteArray> alpn = {})
{
    TlsPipe::ClientOptions options;
    options.host = host;
    options.alpnOffered = std::move(alpn);
    return options;
}

#ifndef TLS_BULK_ROWS
#define TLS_BULK_ROWS 0
#endif

} // namespace

class TestRelayTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyByteBothWays_data();
    void everyByteBothWays();
#if !TLS_BULK_ROWS
    void generateWithAndWithoutSni_data();
    void generateWithAndWithoutSni();
    void verifyRefuses_data();
    void verifyRefuses();
    void remoteCaAddsAPrivateAuthority();
    void clientCertificateDemanded();
    void clientCertificateMissing();
    void alpnCarried_data();
    void alpnCarried();
    void alpnNotAnsweredWithRemoteOff();
    void localHandshakeFailsMidway();
    void garbageInsteadOfClientHello();
    void upgradeAfterPlaintext();
    void lineModeOnPlaintext();
    void keyLogWritten();
    void refusedSettingsKeepTheModeOff();
    void refusedKeyLog();
    void menuChoosesModes();
    void exportedAuthorityReplacesTheFile();
    void flowControlStaysBounded();
    void endWithoutCloseNotify();
    void lossCountedInPlaintext();
    void pairsOnRelayThreads();
    void legacyVersionsSaidSo();
    void remoteNotReachedEndsTheHandshake();
    void menuRefusalShowsAnErrorBox();
    void refusalsAtStart_data();
    void refusalsAtStart();
#endif

private:
    // The relay with the given TLS, listening towards the remote listener.
    bool start(const TlsSettings& settings);
    // Waits for the listener's first connection and wraps it as the remote peer.
    RawPeer* acceptRemote();
    QByteArray entryData(const QByteArray& title) const;
    // A server context presenting a certificate for localhost made as given.
    TlsPipeContext serverWith(const QString& name, bool expired, bool selfSigned);

    TestAuthority authority_;
    std::unique_ptr<RelayFixture> relay_;
    std::unique_ptr<RawListener> listener_;
};

void TestRelayTls::initTestCase()
{
    QVERIFY(authority_.make());
    // The relay's "system" store is the test's authority alone, never the machine's.
    qputenv("SSL_CERT_FILE", QFile::encodeName(authority_.authorityFile()));
    qunsetenv("SSLKEYLOGFILE");
}

void TestRelayTls::init()
{
    relay_ = std::make_unique<RelayFixture>(0);
    listener_ = std::make_unique<RawListener>();
}

void TestRelayTls::cleanup()
{
    relay_.reset();
    listener_.reset();
}

bool TestRelayTls::start(const TlsSettings& settings)
{
    try {
        Main->SetTlsSettings(settings);
    } catch (const TlsError& e) {
        qWarning("%s", qPrintable(e.reason()));
        return false;
    }
    return relay_->listen(kLoopback, listener_->port()) != 0;
}

RawPeer* TestRelayTls::acceptRemote()
{
    if (!waitFor([this] { return !listener_->peers.empty(); }))
        return nullptr;
    return listener_->peers.front().get();
}

QByteArray TestRelayTls::entryData(const QByteArray& title) const
{
    const QList<qsizetype> found = relay_->entriesTitled(title);
    if (found.isEmpty())
        return QByteArray();
    const QByteArrayView data = relay_->store().entryData(found.first());
    return QByteArray(data.data(), data.size());
}

TlsPipeContext TestRelayTls::serverWith(const QString& name, bool expired, bool selfSigned)
{
    OpenSsl::Key key(EVP_EC_gen("P-256"));
    const std::time_t now = std::time(nullptr);
    const OpenSsl::Certificate certificate = TestAuthority::certificateFor(
        key.get(), selfSigned ? nullptr : authority_.authority().certificate(),
        selfSigned ? key.get() : authority_.authority().key(),
        expired ? now - 30 * kDay : now - kDay, expired ? now - 2 * kDay : now + 30 * kDay);
    const QString file = authority_.filePath(name + QStringLiteral(".pem"));
    TestAuthority::writePem(file, certificate.get(), key.get());
    TlsPipeContext::Settings settings;
    settings.certificateFile = file;
    return TlsPipeContext::forServer(settings);
}

void TestRelayTls::everyByteBothWays_data()
{
    QTest::addColumn<bool>("localTls");
    QTest::addColumn<bool>("remoteTls");
    QTest::addColumn<qsizetype>("size");
#if TLS_BULK_ROWS
    const QList<qsizetype> sizes{64 << 20};
    const char* names[] = {"64 MiB"};
#else
    const QList<qsizetype> sizes{1, 64 << 10};
    const char* names[] = {"1 B", "64 KiB"};
#endif
    for (int local = 0; local < 2; ++local) {
        for (int remote = 0; remote < 2; ++remote) {
            for (int s = 0; s < sizes.size(); ++s) {
                QTest::addRow("local %s, remote %s, %s", local ? "TLS" : "plain",
                              remote ? "TLS" : "plain", names[s])
                    << bool(local) << bool(remote) << sizes[s];
            }
        }
    }
}

// Both peers send at once; then the local peer ends its stream, and the remote peer, having seen
// the end, sends more after the half-close and ends too.
void TestRelayTls::everyByteBothWays()
{
    QFETCH(bool, localTls);
    QFETCH(bool, remoteTls);
    QFETCH(qsizetype, size);
    TlsSettings settings;
    settings.local = localTls ? TlsSettings::Local::Generate : TlsSettings::Local::Off;
    settings.remote = remoteTls ? TlsSettings::Remote::Verify : TlsSettings::Remote::Off;
    QVERIFY(start(settings));

    const TlsPipeContext clientContext = authority_.clientContext();
    const TlsPipeContext serverContext = authority_.serverContext();
    std::unique_ptr<TlsPeer> local = localTls
                                         ? TlsPeer::client(relay_->localPort, clientContext,
                                                           clientFor(QStringLiteral("localhost")))
                                         : TlsPeer::plainClient(relay_->localPort);
    RawPeer* accepted = acceptRemote();
    QVERIFY(accepted);
    std::unique_ptr<TlsPeer> remote =
        remoteTls ? TlsPeer::server(accepted, serverContext) : TlsPeer::plainServer(accepted);

    const QByteArray up = randomBytes(size, 1);
    const QByteArray down = randomBytes(size, 2);
    const QByteArray after = randomBytes(size, 3);
    local->write(up);
    remote->write(down);
    QVERIFY2(waitFor([&] { return remote->received.size() >= up.size(); }),
             qPrintable(QString::number(remote->received.size())));
    QVERIFY(waitFor([&] { return local->received.size() >= down.size(); }));
    QVERIFY(remote->received == up);
    QVERIFY(local->received == down);

    local->close();
    QVERIFY(
        waitFor([&] { return remoteTls ? remote->closeNotifyReceived() : remote->tcpEnded(); }));
    QVERIFY(waitFor([&] { return remote->tcpEnded(); }));
    remote->write(after);
    remote->close();
    QVERIFY(waitFor([&] { return local->received.size() >= down.size() + after.size(); }));
    QVERIFY(local->received == down + after);
    QVERIFY(waitFor([&] { return local->tcpEnded(); }));
    if (localTls)
        QVERIFY(local->closeNotifyReceived());
    QVERIFY(waitFor([&] { return !relay_->entriesTitled("Connection Closed").isEmpty(); }));

    QCOMPARE(relay_->entriesTitled("TLS Local").size(), localTls ? 1 : 0);
    QCOMPARE(relay_->entriesTitled("TLS Remote").size(), remoteTls ? 1 : 0);
    QVERIFY(relay_->entriesTitled("Error: TLS Local").isEmpty());
    QVERIFY(relay_->entriesTitled("Error: TLS Remote").isEmpty());
    QVERIFY(relay_->entriesTitled("TLS Local: ended without close_notify").isEmpty());
    // The log holds the plaintext both ways.
    QCOMPARE(relay_->bytesTitled("From Local"), up.size());
    QCOMPARE(relay_->bytesTitled("From Remote"), down.size() + after.size());
    if (size <= (64 << 10)) {
        QVERIFY(relay_->joinedData("From Local") == up);
        QVERIFY(relay_->joinedData("From Remote") == down + after);
    }
}

#if !TLS_BULK_ROWS

void TestRelayTls::generateWithAndWithoutSni_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("sni");
    QTest::newRow("with SNI") << "tls.example.test"
                              << "tls.example.test";
    QTest::newRow("without SNI") << "127.0.0.1"
                                 << "none";
}

void TestRelayTls::generateWithAndWithoutSni()
{
    QFETCH(QString, host);
    QFETCH(QString, sni);
    // The client trusts the authority as --export-ca writes it, and nothing else.
    const QString exported = authority_.filePath(QStringLiteral("exported.pem"));
    CommandLineOptions request;
    request.exportCa = exported;
    QCOMPARE(RunAuthorityRequest(request), 0);
    TlsPipeContext::Settings trust;
    trust.useSystemTrustStore = false;
    trust.extraTrustedCaFile = exported;
    const TlsPipeContext clientContext = TlsPipeContext::forClient(trust);

    TlsSettings settings;
    settings.local = TlsSettings::Local::Generate;
    QVERIFY(start(settings));
    std::unique_ptr<TlsPeer> local =
        TlsPeer::client(relay_->localPort, clientContext, clientFor(host));
    std::unique_ptr<TlsPeer> remote = TlsPeer::plainServer(acceptRemote());
    QVERIFY(waitFor([&] { return local->established() || local->failed(); }));
    QVERIFY2(local->established(), qPrintable(local->pipe()->failure().reason));
    QVERIFY(local->pipe()->verification().passed());
    local->write("ping");
    QVERIFY(waitFor([&] { return remote->received == "ping"; }));
    const QByteArray entry = entryData("TLS Local");
    QVERIFY2(entry.contains("SNI: " + sni.toUtf8()), entry.constData());
    QVERIFY2(entry.contains("made by the local authority"), entry.constData());
    QVERIFY(entry.contains("Client certificate: none"));
    // One line of facts: a line end inside an entry would show as a mark between them.
    QVERIFY2(!entry.contains('\n') && entry.contains("; SNI: "), entry.constData());
}

void TestRelayTls::verifyRefuses_data()
{
    QTest::addColumn<QString>("checked");
    QTest::addColumn<bool>("expired");
    QTest::addColumn<bool>("selfSigned");
    QTest::addColumn<bool>("any");
    QTest::addColumn<QString>("reason");
    for (int any = 0; any < 2; ++any) {
        const char* mode = any ? "any accepts" : "verify refuses";
        QTest::addRow("%s a wrong name", mode)
            << "wrong.example.test" << false << false << bool(any) << "hostname mismatch";
        QTest::addRow("%s an expired one", mode)
            << "localhost" << true << false << bool(any) << "certificate has expired";
        QTest::addRow("%s a self-signed one", mode)
            << "localhost" << false << true << bool(any) << "self-signed certificate";
    }
}

void TestRelayTls::verifyRefuses()
{
    QFETCH(QString, checked);
    QFETCH(bool, expired);
    QFETCH(bool, selfSigned);
    QFETCH(bool, any);
    QFETCH(QString, reason);
    TlsSettings settings;
    settings.remote = any ? TlsSettings::Remote::Any : TlsSettings::Remote::Verify;
    settings.remoteServerName = checked;
    QVERIFY(start(settings));
    const TlsPipeContext serverContext =
        serverWith(QStringLiteral("refused%1%2").arg(expired).arg(selfSigned), expired, selfSigned);
    std::unique_ptr<TlsPeer> local = TlsPeer::plainClient(relay_->localPort);
    local->write("hello");
    std::unique_ptr<TlsPeer> remote = TlsPeer::server(acceptRemote(), serverContext);
    if (any) {
        QVERIFY(waitFor([&] { return remote->received == "hello"; }));
        QVERIFY(waitFor([&] { return !relay_->entriesTitled("TLS Remote").isEmpty(); }));
        const QByteArray entry = entryData("TLS Remote");
        QVERIFY2(entry.contains("not verified"), entry.constData());
        QVERIFY2(entry.contains(reason.toUtf8()), entry.constData());
        QVERIFY2(entry.contains("Name checked: " + checked.toUtf8()), entry.constData());
        return;
    }
    QVERIFY(waitFor([&] { return !relay_->entriesTitled("Error: TLS Remote").isEmpty(); }));
    const QByteArray entry = entryData("Error: TLS Remote");
    QVERIFY2(entry.contains("certificate verify failed"), entry.constData());
    QVERIFY2(entry.contains(reason.toUtf8()), entry.constData());
    QVERIFY(remote->received.isEmpty());
    // The local side is given the end of its stream.
    QVERIFY(waitFor([&] { return local->tcpEnded(); }));
    QVERIFY(!local->raw().resetSeen());
}

void TestRelayTls::remoteCaAddsAPrivateAuthority()
{
    // The "system" store holds an unrelated certificate; the private authority is added.
    const TlsPipeContext unrelated = serverWith(QStringLiteral("unrelated"), false, true);
    const QString unrelatedFile = authority_.filePath(QStringLiteral("unrelated.pem"));
    qputenv("SSL_CERT_FILE", QFile::encodeName(unrelatedFile));
    TlsSettings settings;
    settings.remote = TlsSettings::Remote::Verify;
    settings.remoteCaFile = authority_.authorityFile();
    const bool started = start(settings);
    qputenv("SSL_CERT_FILE", QFile::encodeName(authority_.authorityFile()));
    QVERIFY(started);
    const TlsPipeContext serverContext = authority_.serverContext();
    std::unique_ptr<TlsPeer> local = TlsPeer::plainClient(relay_->localPort);
    local->write("hello");
    std::unique_ptr<TlsPeer> remote = TlsPeer::server(acceptRemote(), serverContext);
    QVERIFY(waitFor([&] { return remote->received == "hello"; }));
    QVERIFY(entryData("TLS Remote").contains("Verification: passed"));
    QVERIFY(entryData("TLS Remote").contains("Name checked: 127.0.0.1"));
}

void TestRelayTls::clientCertificateDemanded()
{
    // A certificate for a client: signed by the authority, for no purpose in particular.
    OpenSsl::Key key(EVP_EC_gen("P-256"));
    const OpenSsl::Certificate mine = TestAuthority::certificateFor(
        key.get(), authority_.authority().certificate(), authority_.authority().key(),
        std::time(nullptr) - kDay, std::time(nullptr) + kDay);
    const QString file = authority_.filePath(QStringLiteral("client.pem"));
    QVERIFY(TestAuthority::writePem(file, mine.get(), key.get()));
    TlsSettings settings;
    settings.remote = TlsSettings::Remote::Verify;
    settings.remoteCertificateFile = file;
    QVERIFY(start(settings));
    // Listening on the loopback address only, and the log says so.
    QCOMPARE(relay_->entriesTitled("Listening on 127.0.0.1 and ::1 only").size(), 1);
    const TlsPipeContext serverContext = authority_.serverContext();
    SSL_CTX_set_verify(serverContext.handle(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       nullptr);
    SSL_CTX_load_verify_locations(
        serverContext.handle(), QFile::encodeName(authority_.authorityFile()).constData(), nullptr);
    std::unique_ptr<TlsPeer> local = TlsPeer::plainClient(relay_->localPort);
    local->write("with a certificate");
    std::unique_ptr<TlsPeer> remote = TlsPeer::server(acceptRemote(), serverContext);
    QVERIFY(waitFor([&] { return remote->received == "with a certificate"; }));
    QVERIFY(SSL_get0_peer_certificate(remote->pipe()->handle()) != nullptr);
    QVERIFY(entryData("TLS Remote").contains("Client certificate presented when asked"));
}

void TestRelayTls::clientCertificateMissing()
{
    TlsSettings settings;
    settings.remote = TlsSettings::Remote::Verify;
    QVERIFY(start(settings));
    const TlsPipeContext serverContext = authority_.serverContext();
    SSL_CTX_set_verify(serverContext.handle(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       nullptr);
    std::unique_ptr<TlsPeer> local = TlsPeer::plainClient(relay_->localPort);
    local->write("without one");
    std::unique_ptr<TlsPeer> remote = TlsPeer::server(acceptRemote(), serverContext);
    // The handshake fails after the relay's side thought it done (TLS 1.3 sends the refusal
    // after the client's Finished): the failure comes with the server's alert.
    QVERIFY(waitFor([&] { return !relay_->entriesTitled("Error: TLS Remote").isEmpty(); }));
    const QByteArray entry = entryData("Error: TLS Remote");
    QVERIFY2(entry.contains("Alert received"), entry.constData());
    QVERIFY(waitFor([&] { return local->tcpEnded(); }));
    QVERIFY(remote->received.isEmpty());
}

void TestRelayTls::alpnCarried_data()
{
    QTest::addColumn<QByteArray>("pick");
    QTest::newRow("h2") << QByteArray("h2");
    QTest::newRow("http/1.1") << QByteArray("http/1.1");
}

void TestRelayTls::alpnCarried()
{
    QFETCH(QByteArray, pick);
    TlsSettings settings;
    settings.local = TlsSettings::Local::Generate;
    settings.remote = TlsSettings::Remote::Verify;
    QVERIFY(start(settings));
    const TlsPipeContext clientContext = authority_.clientContext();
    const TlsPipeContext serverContext = authority_.serverContext();
    std::unique_ptr<TlsPeer> local =
        TlsPeer::client(relay_->localPort, clientContext,
                        clientFor(QStringLiteral("localhost"), {"h2", "http/1.1"}));
    std::unique_ptr<TlsPeer> remote = TlsPeer::server(acceptRemote(), serverContext, {pick});
    QVERIFY(waitFor([&] { return local->established() || local->failed(); }));
    QVERIFY(local->established());
    QCOMPARE(remote->pipe()->clientHello().alpnOffered, (QList<QByteArray>{"h2", "http/1.1"}));
    QCOMPARE(remote->pipe()->alpn(), pick);
    QCOMPARE(local->pipe()->alpn(), pick);
    // The remote side was reached for the name the client asked for.
    QCOMPARE(remote->pipe()->clientHello().serverName, QByteArray("localhost"));
    // The relay's side is done once the client's Finished has arrived.
    QVERIFY(waitFor([&] { return !relay_->entriesTitled("TLS Local").isEmpty(); }));
    QVERIFY2(entryData("TLS Local").contains("ALPN: " + pick), entryData("TLS Local").constData());
    QVERIFY(entryData("TLS Remote").contains("ALPN: " + pick));
}

void TestRelayTls::alpnNotAnsweredWithRemoteOff()
{
    TlsSettings settings;
    settings.local = TlsSettings::Local::Generate;
    QVERIFY(start(settings));
    const TlsPipeContext clientContext = authority_.clientContext();
    std::unique_ptr<TlsPeer> local = TlsPeer::client(
        relay_->localPort, clientContext, clientFor(QStringLiteral("localhost"), {"h2"}));
    std::unique_ptr<TlsPeer> remote = TlsPeer::plainServer(acceptRemote());
    QVERIFY(waitFor([&] { return local->established() || local->failed(); }));
    QVERIFY(local->established());
    QVERIFY(local->pipe()->alpn().isEmpty());
}

void TestRelayTls::localHandshakeFailsMidway()
{
    // The client trusts only an unrelated authority: it refuses the relay's certificate with an
    // alert in the middle of the handshake.
    const TlsPipeContext unrelated = serverWith(QStringLiteral("stranger"), false, true);
    TlsPipeContext::Settings trust;
    trust.useSystemTrustStore = false;
    trust.extraTrustedCaFile = authority_.filePath(QStringLiteral("stranger.pem"));
    const TlsPipeContext clientContext = TlsPipeContext::forClient(trust);
    TlsSettings settings;
    settings.local = TlsSettings::Local::Generate;
    QVERIFY(start(settings));
    std::unique_ptr<TlsPeer> local =
        TlsPeer::client(relay_->localPort, clientContext, clientFor(QStringLiteral("localhost")));
    std::unique_ptr<TlsPeer> remote = TlsPeer::plainServer(acceptRemote());
    QVERIFY(waitFor([&] { return local->failed(); }));
    QVERIFY(waitFor([&] { return !relay_->entriesTitled("Error: TLS Local").isEmpty(); }));
    const QByteArray entry = entryData("Error: TLS Local");
    QVERIFY2(entry.contains("Alert received"), entry.constData());
    // The remote side gets the end of its stream, and nothing of the failed side.
    QVERIFY(waitFor([&] { return remote->tcpEnded(); }));
    QVERIFY(remote->received.isEmpty());
    remote->shutdownWrite();
    QVERIFY(waitFor([&] { return !relay_->entriesTitled("Connection Closed").isEmpty(); }));
}

void TestRelayTls::garbageInsteadOfClientHello()
{
    TlsSettings settings;
    settings.local = TlsSettings::Local::Generate;
    QVERIFY(start(settings));
    std::unique_ptr<TlsPeer> local = TlsPeer::plainClient(relay_->localPort);
    local->write("GET / HTTP/1.0\r\n\r\n");
    std::unique_ptr<TlsPeer> remote = TlsPeer::plainServer(acceptRemote());
    QVERIFY(waitFor([&] { return !relay_->entriesTitled("Error: TLS Local").isEmpty(); }));
    QVERIFY(waitFor([&] { return remote->tcpEnded(); }));
    QVERIFY(remote->received.isEmpty());
    QVERIFY(relay_->entriesTitled("From Local").isEmpty());
    QVERIFY(entryData("Error: TLS Local")
                .startsWith("The client did not begin with a TLS ClientHello."));
    // The client is reset once the alert is out.
    QVERIFY(waitFor(
        [&] { return !local->raw().isOpen() || local->raw().resetSeen() || local->tcpEnded(); }));
}

// A scripted exchange in the manner of POP3's STLS: plaintext, then TLS on both sides.
void TestRelayTls::upgradeAfterPlaintext()
{
    TlsSettings settings;
    settings.upgrade = true;
    settings.local = TlsSettings::Local::Generate;
    settings.remote = TlsSettings::Remote::Verify;
    QVERIFY(start(settings));
    const TlsPipeContext clientContext = authority_.clientContext();
    const TlsPipeContext serverContext = authority_.serverContext();
    std::unique_ptr<TlsPeer> local = TlsPeer::plainClient(relay_->localPort);
    std::unique_ptr<TlsPeer> remote = TlsPeer::plainServer(acceptRemote());
    remote->write("+OK ready\r\n");
    QVERIFY(waitFor([&] { return local->received == "+OK ready\r\n"; }));
    local->write("STLS\r\n");
    QVERIFY(waitFor([&] { return remote->received == "STLS\r\n"; }));
    remote->received.clear();
    local->received.clear();
    remote->write("+OK begin TLS\r\n");
    QVERIFY(waitFor([&] { return local->received == "+OK begin TLS\r\n"; }));
    local->received.clear();
    remote->StartServer(serverContext);
    local->StartClient(clientContext, clientFor(QStringLiteral("localhost")));
    QVERIFY(waitFor([&] { return local->established() || local->failed(); }));
    QVERIFY2(local->established(), qPrintable(relay_->titles().join(", ")));
    local->write("USER me\r\n");
    QVERIFY(waitFor([&] { return remote->received == "USER me\r\n"; }));
    remote->write("+OK\r\n");
    QVERIFY(waitFor([&] { return local->received == "+OK\r\n"; }));
    QCOMPARE(relay_->entriesTitled("TLS upgrade").size(), 1);
    QCOMPARE(relay_->entriesTitled("TLS Local").size(), 1);
    QCOMPARE(relay_->entriesTitled("TLS Remote").size(), 1);
    QCOMPARE(relay_->joinedData("From Local"), QByteArray("STLS\r\nUSER me\r\n"));
    QCOMPARE(relay_->joinedData("From Remote"),
             QByteArray("+OK ready\r\n+OK begin TLS\r\n+OK\r\n"));
    // The end of TLS on both sides.
    local->close();
    QVERIFY(waitFor([&] { return remote->closeNotifyReceived(); }));
    remote->close();
    QVERIFY(waitFor([&] { return local->closeNotifyReceived() && local->tcpEnded(); }));
}

void TestRelayTls::lineModeOnPlaintext()
{
    TlsSettings settings;
    settings.local = TlsSettings::Local::Generate;
    settings.remote = TlsSettings::Remote::Verify;
    QVERIFY(start(settings));
    Main->SetLineMode(true);
    const TlsPipeContext clientContext = authority_.clientContext();
    const TlsPipeContext serverContext = authority_.serverContext();
    std::unique_ptr<TlsPeer> local =
        TlsPeer::client(relay_->localPort, clientContext, clientFor(QStringLiteral("localhost")));
    std::unique_ptr<TlsPeer> remote = TlsPeer::server(acceptRemote(), serverContext);
    QVERIFY(waitFor([&] { return local->established(); }));
    local->write("one\r\ntwo\r\nthr");
    QVERIFY(waitFor([&] { return relay_->entriesTitled("From Local").size() == 2; }));
    local->write("ee\r\n");
    QVERIFY(waitFor([&] { return remote->received == "one\r\ntwo\r\nthree\r\n"; }));
    const QList<qsizetype> lines = relay_->entriesTitled("From Local");
    QCOMPARE(lines.size(), 3);
    QCOMPARE(relay_->store().entryData(lines[2]), QByteArrayView("three\r\n"));
}

void TestRelayTls::keyLogWritten()
{
    const QString file = authority_.filePath(QStringLiteral("keys.log"));
    TlsSettings settings;
    settings.local = TlsSettings::Local::Generate;
    settings.remote = TlsSettings::Remote::Verify;
    settings.keyLogFile = file;
    QVERIFY(start(settings));
    QCOMPARE(relay_->entriesTitled("Key log on").size(), 1);
    QVERIFY(Main->windowTitle().contains(QStringLiteral("keys to")));
    QVERIFY(Log->windowTitle().contains(QStringLiteral("keys to")));
    const TlsPipeContext clientContext = authority_.clientContext();
    const TlsPipeContext serverContext = authority_.serverContext();
    std::unique_ptr<TlsPeer> local =
        TlsPeer::client(relay_->localPort, clientContext, clientFor(QStringLiteral("localhost")));
    std::unique_ptr<TlsPeer> remote = TlsPeer::server(acceptRemote(), serverContext);
    QVERIFY(waitFor([&] { return local->established() && remote->established(); }));
    QFile keys(file);
    QVERIFY(keys.open(QIODevice::ReadOnly));
    const QByteArray lines = keys.readAll();
    // Both sides' handshakes: two client randoms, each with its traffic secrets.
    QCOMPARE(lines.count("CLIENT_HANDSHAKE_TRAFFIC_SECRET "), 2);
    QCOMPARE(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther),
             QFileDevice::Permissions());
    // Keys appear nowhere in the log.
    const QByteArray secret = lines.split(' ').value(2).trimmed();
    QVERIFY(!secret.isEmpty());
    for (qsizetype i = 0; i < relay_->store().entryCount(); ++i) {
        const QByteArrayView data = relay_->store().entryData(i);
        QVERIFY(!QByteArray(data.data(), data.size()).contains(secret));
    }
    // Off again: captions back.
    settings.keyLogFile.clear();
    Main->SetTlsSettings(settings);
    QVERIFY(!Main->windowTitle().contains(QStringLiteral("keys to")));
    QVERIFY(!Log->windowTitle().contains(QStringLiteral("keys to")));
}

void TestRelayTls::refusedSettingsKeepTheModeOff()
{
    TlsSettings settings;
    settings.local = TlsSettings::Local::File;
    settings.localCertificateFile = authority_.filePath(QStringLiteral("missing.pem"));
    QVERIFY_THROWS_EXCEPTION(TlsError, Main->SetTlsSettings(settings));
    QCOMPARE(Main->TlsChoice().local, TlsSettings::Local::Off);
    // An encrypted key is refused.
    OpenSsl::Key key(EVP_EC_gen("P-256"));
    const QString locked = authority_.filePath(QStringLiteral("locked.pem"));
    {
        const OpenSsl::Certificate certificate = TestAuthority::certificateFor(
            key.get(), nullptr, key.get(), std::time(nullptr) - kDay, std::time(nullptr) + kDay);
        BIO* out = BIO_new_file(QFile::encodeName(locked).constData(), "w");
        QVERIFY(out);
        PEM_write_bio_X509(out, certificate.get());
        PEM_write_bio_PrivateKey(out, key.get(), EVP_aes_128_cbc(),
                                 reinterpret_cast<const unsigned char*>("secret"), 6, nullptr,
                                 nullptr);
        BIO_free(out);
    }
    settings.localCertificateFile = locked;
    try {
        Main->SetTlsSettings(settings);
        QFAIL("an encrypted key was taken");
    } catch (const TlsError& e) {
        QVERIFY2(e.reason().contains(QStringLiteral("encrypted key is refused")),
                 qPrintable(e.reason()));
    }
    QCOMPARE(Main->TlsChoice().local, TlsSettings::Local::Off);
}

void TestRelayTls::refusedKeyLog()
{
    const QString file = authority_.filePath(QStringLiteral("open.log"));
    QFile open(file);
    QVERIFY(open.open(QIODevice::WriteOnly));
    open.close();
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                            QFile::ReadOther));
    TlsSettings settings;
    settings.keyLogFile = file;
    QVERIFY_THROWS_EXCEPTION(TlsError, Main->SetTlsSettings(settings));
    QVERIFY(Main->TlsChoice().keyLogFile.isEmpty());
    // From the environment: key logging stays off, and the log says so.
    qputenv("SSLKEYLOGFILE", QFile::encodeName(file));
    CommandLineOptions options;
    QString error;
    const bool started = StartTls(options, &error);
    qunsetenv("SSLKEYLOGFILE");
    QVERIFY(started);
    QVERIFY(Main->TlsChoice().keyLogFile.isEmpty());
    QCOMPARE(relay_->entriesTitled("Key log refused").size(), 1);
}

void TestRelayTls::menuChoosesModes()
{
    QVERIFY(Main->TlsMenu);
    QVERIFY(Main->LocalTlsOff1->isChecked());
    QVERIFY(Main->RemoteTlsOff1->isChecked());
    Main->LocalTlsGenerate1->trigger();
    QCOMPARE(Main->TlsChoice().local, TlsSettings::Local::Generate);
    QVERIFY(Main->LocalTlsGenerate1->isChecked());
    Main->RemoteTlsAny1->trigger();
    QCOMPARE(Main->TlsChoice().remote, TlsSettings::Remote::Any);
    Main->FollowStartTls1->trigger();
    QVERIFY(Main->TlsChoice().upgrade);
    Main->LocalTlsOff1->trigger();
    QCOMPARE(Main->TlsChoice().local, TlsSettings::Local::Off);
    QVERIFY(!Main->TlsChoice().upgrade);
    QVERIFY(!Main->FollowStartTls1->isChecked());
    // Following STARTTLS with both sides off takes the modes the upgrade uses by default.
    Main->RemoteTlsOff1->trigger();
    Main->FollowStartTls1->trigger();
    QCOMPARE(Main->TlsChoice().local, TlsSettings::Local::Generate);
    QCOMPARE(Main->TlsChoice().remote, TlsSettings::Remote::Verify);
    QVERIFY(relay_->errorBoxes.isEmpty());
    // The main window keeps its size.
    QCOMPARE(Main->size(), QSize(243, 129));
}

void TestRelayTls::exportedAuthorityReplacesTheFile()
{
    const QString file = authority_.filePath(QStringLiteral("replaced.pem"));
    QFile old(file);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old contents\n");
    old.close();
    CommandLineOptions request;
    request.exportCa = file;
    QCOMPARE(RunAuthorityRequest(request), 0);
    QFile now(file);
    QVERIFY(now.open(QIODevice::ReadOnly));
    QVERIFY(now.readAll().startsWith("-----BEGIN CERTIFICATE-----"));
    request.exportCa = authority_.filePath(QStringLiteral("no/such/folder/ca.pem"));
    QCOMPARE(RunAuthorityRequest(request), 1);
}

// A remote TLS peer that reads nothing pushes back on the local peer through the relay: the
// relay holds at most its queue bound and a read's worth of bytes for it.
void TestRelayTls::flowControlStaysBounded()
{
    TlsSettings settings;
    settings.remote = TlsSettings::Remote::Verify;
    QVERIFY(start(settings));
    const TlsPipeContext serverContext = authority_.serverContext();
    std::unique_ptr<TlsPeer> local = TlsPeer::plainClient(relay_->localPort);
    std::unique_ptr<TlsPeer> remote = TlsPeer::server(acceptRemote(), serverContext);
    QVERIFY(waitFor([&] { return relay_->pairCount() == 1 && remote->established(); }));
    const QPointer<TClient> pair = relay_->pair(0);
    remote->raw().setReading(false);
    const QByteArray bulk = randomBytes(32 << 20, 7);
    local->write(bulk);
    QVERIFY(waitFor([&] { return !pair || pair->ReadingPaused(); }));
    settle(300);
    QVERIFY2(pair, qPrintable(relay_->titles().join(", ")));
    const qint64 held = pair->RemoteTls.BufferedSendBytes();
    QVERIFY2(held < TClient::kQueueBound + 2 * TWSocket::kReadBudget + (64 << 10),
             qPrintable(QString::number(held)));
    QVERIFY(local->raw().unsent() > 0);
    remote->raw().setReading(true);
    QVERIFY(waitFor([&] { return remote->received.size() >= bulk.size(); }));
    QVERIFY(remote->received == bulk);
}

void TestRelayTls::endWithoutCloseNotify()
{
    TlsSettings settings;
    settings.local = TlsSettings::Local::Generate;
    QVERIFY(start(settings));
    const TlsPipeContext clientContext = authority_.clientContext();
    std::unique_ptr<TlsPeer> local =
        TlsPeer::client(relay_->localPort, clientContext, clientFor(QStringLiteral("localhost")));
    std::unique_ptr<TlsPeer> remote = TlsPeer::plainServer(acceptRemote());
    local->write("last words");
    QVERIFY(waitFor([&] { return remote->received == "last words"; }));
    local->shutdownWrite();
    QVERIFY(waitFor([&] { return remote->tcpEnded(); }));
    QCOMPARE(relay_->entriesTitled("TLS Local: ended without close_notify").size(), 1);
    // Towards the plaintext side the end is the end of the TCP stream alone; the other way the
    // stream still runs, and then ends with close_notify.
    remote->write("answer");
    QVERIFY(waitFor([&] { return local->received == "answer"; }));
    remote->shutdownWrite();
    QVERIFY(waitFor([&] { return local->closeNotifyReceived() && local->tcpEnded(); }));
    QVERIFY(relay_->entriesTitled("Error: TLS Local").isEmpty());
}

void TestRelayTls::lossCountedInPlaintext()
{
    TlsSettings settings;
    settings.local = TlsSettings::Local::Generate;
    QVERIFY(start(settings));
    const TlsPipeContext clientContext = authority_.clientContext();
    std::unique_ptr<TlsPeer> local = TlsPeer::client(
        relay_->localPort, clientContext, clientFor(QStringLiteral("localhost")), kSmallBuffers);
    std::unique_ptr<TlsPeer> remote = TlsPeer::plainServer(acceptRemote());
    QVERIFY(waitFor([&] { return local->established(); }));
    QVERIFY(waitFor([&] { return !relay_->entriesTitled("TLS Local").isEmpty(); }));
    // The local peer stops reading and the remote one sends more than the system holds; the
    // local peer then resets: what was handed to TLS for it did not all arrive.
    local->raw().setReading(false);
    remote->write(randomBytes(8 << 20, 9));
    TClient* pair = relay_->pair(0);
    QVERIFY(
        waitFor([&] { return pair->BufferedSendBytes() > 0 && pair->ReadingPaused() == false; }));
    QVERIFY(waitFor([&] { return pair->RemoteSocket->ReadingPaused(); }));
    local->raw().close(true);
    QVERIFY(waitFor([&] { return !relay_->entriesTitled("Error: Local has closed").isEmpty(); }));
    const QByteArray sentence = entryData("Error: Local has closed");
    QVERIFY2(sentence.startsWith("at least "), sentence.constData());
}

void TestRelayTls::pairsOnRelayThreads()
{
    relay_.reset();
    relay_ = std::make_unique<RelayFixture>(4);
    listener_->Echo = true;
    TlsSettings settings;
    settings.local = TlsSettings::Local::Generate;
    QVERIFY(start(settings));
    const TlsPipeContext clientContext = authority_.clientContext();
    std::vector<std::unique_ptr<TlsPeer>> clients;
    const QByteArray bytes = randomBytes(64 << 10, 11);
    for (int i = 0; i < 8; ++i) {
        clients.push_back(TlsPeer::client(relay_->localPort, clientContext,
                                          clientFor(QStringLiteral("host%1.test").arg(i % 3))));
        clients.back()->write(bytes);
    }
    QVERIFY(waitFor([&] {
        return std::all_of(clients.begin(), clients.end(),
                           [&](const auto& c) { return c->received.size() >= bytes.size(); });
    }));
    for (const auto& c : clients) {
        QVERIFY(c->received == bytes);
        QVERIFY(c->pipe()->verification().passed());
        c->close();
    }
    QVERIFY(waitFor([&] { return relay_->entriesTitled("Connection Closed").size() == 8; }));
    QCOMPARE(relay_->entriesTitled("TLS Local").size(), 8);
}

void TestRelayTls::legacyVersionsSaidSo()
{
    TlsSettings settings;
    settings.local = TlsSettings::Local::Generate;
    settings.remote = TlsSettings::Remote::Verify;
    settings.legacyVersions = true;
    QVERIFY(start(settings));
    // A client that speaks TLS 1.1 at most is answered.
    const TlsPipeContext clientContext = authority_.clientContext();
    SSL_CTX_set_security_level(clientContext.handle(), 0);
    SSL_CTX_set_min_proto_version(clientContext.handle(), TLS1_1_VERSION);
    SSL_CTX_set_max_proto_version(clientContext.handle(), TLS1_1_VERSION);
    const TlsPipeContext serverContext = authority_.serverContext();
    std::unique_ptr<TlsPeer> local =
        TlsPeer::client(relay_->localPort, clientContext, clientFor(QStringLiteral("localhost")));
    std::unique_ptr<TlsPeer> remote = TlsPeer::server(acceptRemote(), serverContext);
    QVERIFY(waitFor([&] { return local->established() || local->failed(); }));
    QVERIFY2(local->established(), qPrintable(local->pipe()->failure().reason));
    QCOMPARE(SSL_version(local->pipe()->handle()), TLS1_1_VERSION);
    QVERIFY(waitFor([&] { return !relay_->entriesTitled("TLS Local").isEmpty(); }));
    QVERIFY(entryData("TLS Local").contains("Legacy versions allowed"));
    QVERIFY(entryData("TLS Remote").contains("Legacy versions allowed"));
}

void TestRelayTls::remoteNotReachedEndsTheHandshake()
{
    TlsSettings settings;
    settings.local = TlsSettings::Local::Generate;
    settings.remote = TlsSettings::Remote::Verify;
    Main->SetTlsSettings(settings);
    QVERIFY(relay_->listen(kLoopback, refusingPort()));
    const TlsPipeContext clientContext = authority_.clientContext();
    std::unique_ptr<TlsPeer> local =
        TlsPeer::client(relay_->localPort, clientContext, clientFor(QStringLiteral("localhost")));
    // The local handshake waits for the remote one, which cannot come: the client is given the
    // end of its stream rather than left waiting.
    QVERIFY(waitFor([&] { return local->tcpEnded(); }));
    QCOMPARE(relay_->entriesTitled("Error: Remote not reached").size(), 1);
    QVERIFY(!local->established());
}

void TestRelayTls::menuRefusalShowsAnErrorBox()
{
    // An authority file that others may read is refused.
    QTemporaryDir data;
    QVERIFY(data.isValid());
    QDir().mkpath(data.filePath(QStringLiteral("trafficlens")));
    QFile::setPermissions(data.filePath(QStringLiteral("trafficlens")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString file = data.filePath(QStringLiteral("trafficlens/authority.pem"));
    QVERIFY(QFile::copy(authority_.authority().file(), file));
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    Main->LocalTlsGenerate1->trigger();
    qputenv("XDG_DATA_HOME", saved);
    QCOMPARE(relay_->errorBoxes.size(), 1);
    QCOMPARE(Main->TlsChoice().local, TlsSettings::Local::Off);
    QVERIFY(Main->LocalTlsOff1->isChecked());
    QVERIFY(!Main->LocalTlsGenerate1->isChecked());
}

void TestRelayTls::refusalsAtStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const QString missing = QStringLiteral("/nonexistent/relay-test/cert.pem");
    QTest::newRow("missing certificate")
        << QStringList{"--local-tls", "file", "--local-cert", missing} << 1
        << "could not be loaded";
    QTest::newRow("missing authorities")
        << QStringList{"--remote-tls", "verify", "--remote-ca", missing} << 1
        << "could not be loaded";
    QTest::newRow("key log in no folder")
        << QStringList{"--keylog", QStringLiteral("/nonexistent/relay-test/keys.log")} << 1
        << "keys.log";
    QTest::newRow("upgrade with local off")
        << QStringList{"--tls-upgrade", "--local-tls", "off"} << 2 << "--tls-upgrade needs TLS";
}

void TestRelayTls::refusalsAtStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    const quint16 port = freePort();
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TRAFFICLENS_PROGRAM),
                  QStringList{"--listen", QString::number(port), "--bind", kLoopback, "--start"} +
                      arguments);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(errors.contains(message), qPrintable(errors));
}

#endif

QTEST_MAIN(TestRelayTls)
#include "tst_relaytls.moc"
