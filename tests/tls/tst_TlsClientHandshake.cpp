#include "OpenSslHandles.h"
#include "TlsContext.h"
#include "TlsError.h"
#include "TlsSummary.h"
#include "TlsVerification.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

using OpenSsl::Certificate;
using OpenSsl::Key;
using ServerContext = OpenSsl::Context;

// A self-signed server certificate for the given names (a subjectAltName value), made in memory;
// a client that trusts it as its own authority accepts it for those names only.
struct TestServer
{
    Key key;
    Certificate certificate;
    ServerContext context;

    explicit TestServer(const char* altNames)
    {
        key.reset(EVP_EC_gen("P-256"));
        certificate.reset(X509_new());
        X509* made = certificate.get();
        X509_set_version(made, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(made), 1);
        X509_gmtime_adj(X509_getm_notBefore(made), -60);
        X509_gmtime_adj(X509_getm_notAfter(made), 2 * 24 * 3600);
        X509_set_pubkey(made, key.get());
        X509_NAME* name = X509_get_subject_name(made);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        X509_set_issuer_name(made, name);
        X509V3_CTX extensionContext;
        X509V3_set_ctx_nodb(&extensionContext);
        X509V3_set_ctx(&extensionContext, made, made, nullptr, nullptr, 0);
        X509_EXTENSION* extension =
            X509V3_EXT_conf_nid(nullptr, &extensionContext, NID_subject_alt_name, altNames);
        X509_add_ext(made, extension, -1);
        X509_EXTENSION_free(extension);
        X509_sign(made, key.get(), EVP_sha256());

        context.reset(SSL_CTX_new(TLS_server_method()));
        SSL_CTX_use_certificate(context.get(), made);
        SSL_CTX_use_PrivateKey(context.get(), key.get());
    }

    bool writeCertificate(const QString& path) const
    {
        BIO* file = BIO_new_file(QFile::encodeName(path).constData(), "w");
        const bool written = file && PEM_write_bio_X509(file, certificate.get()) == 1;
        BIO_free(file);
        return written;
    }
};

// Runs the handshake between the client connection and a server connection made from the
// server's context, over a pair of memory BIOs, as an event-driven user would: each side is
// stepped in turn until both are through or one fails. Returns the client's SSL_get_error value
// for the failed step, or SSL_ERROR_NONE when the handshake went through.
int handshakeInMemory(SSL* client, SSL_CTX* serverContext)
{
    TlsConnection server(SSL_new(serverContext));
    BIO* clientEnd = nullptr;
    BIO* serverEnd = nullptr;
    BIO_new_bio_pair(&clientEnd, 0, &serverEnd, 0);
    SSL_set_bio(client, clientEnd, clientEnd);
    SSL_set_bio(server.get(), serverEnd, serverEnd);
    SSL_set_connect_state(client);
    SSL_set_accept_state(server.get());
    bool clientDone = false;
    bool serverDone = false;
    for (int step = 0; step < 100 && !(clientDone && serverDone); ++step) {
        if (!clientDone) {
            const int result = SSL_do_handshake(client);
            const int error = SSL_get_error(client, result);
            clientDone = result == 1;
            if (!clientDone && error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                return error;
        }
        if (!serverDone) {
            const int result = SSL_do_handshake(server.get());
            const int error = SSL_get_error(server.get(), result);
            serverDone = result == 1;
            if (!serverDone && error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                break;
        }
    }
    return clientDone ? SSL_ERROR_NONE : SSL_ERROR_SSL;
}

} // namespace

class tst_TlsClientHandshake : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void verifiedConnection_data();
    void verifiedConnection();
    void refusedName();
    void acceptedDespiteTheCheck();
    void unreadableTrustFile();
    void unusableHost();

private:
    QTemporaryDir m_folder;
    QString m_trusted;
};

void tst_TlsClientHandshake::initTestCase()
{
    QVERIFY(m_folder.isValid());
    m_trusted = m_folder.filePath(QStringLiteral("trusted.crt"));
}

void tst_TlsClientHandshake::verifiedConnection_data()
{
    QTest::addColumn<QString>("host");

    QTest::newRow("name") << "localhost";
    QTest::newRow("address") << "127.0.0.1";
    // Checked and sent for SNI in its ASCII form.
    QTest::newRow("name in another script") << QStringLiteral("b\u00fccher.example");
}

void tst_TlsClientHandshake::verifiedConnection()
{
    QFETCH(QString, host);

    const TestServer server("DNS:localhost, IP:127.0.0.1, DNS:xn--bcher-kva.example");
    QVERIFY(server.writeCertificate(m_trusted));
    const TlsContext context = TlsContext::forClient({false, m_trusted});
    const TlsConnection connection = context.newConnection(host);

    QCOMPARE(handshakeInMemory(connection.get(), server.context.get()), SSL_ERROR_NONE);

    QVERIFY(TlsVerification::resultOf(connection.get()).passed());
    const QString summary = TlsSummary::of(connection.get());
    QVERIFY2(QRegularExpression(QStringLiteral("^TLSv1\\.[23], [A-Z0-9_-]+, subject CN=localhost$"))
                 .match(summary)
                 .hasMatch(),
             qPrintable(summary));
}

void tst_TlsClientHandshake::refusedName()
{
    const TestServer server("DNS:localhost");
    QVERIFY(server.writeCertificate(m_trusted));
    const TlsContext context = TlsContext::forClient({false, m_trusted});
    const TlsConnection connection = context.newConnection(QStringLiteral("mail.example.org"));

    const int error = handshakeInMemory(connection.get(), server.context.get());

    QCOMPARE(error, SSL_ERROR_SSL);
    const TlsVerification::Result verification = TlsVerification::resultOf(connection.get());
    QCOMPARE(verification.code, long(X509_V_ERR_HOSTNAME_MISMATCH));
    QCOMPARE(verification.reason, QStringLiteral("hostname mismatch"));
    const TlsError failure = TlsError::handshakeFailed(error, QStringLiteral("SSL_connect"));
    QCOMPARE(failure.reason(),
             QStringLiteral("The TLS handshake failed: certificate verify failed"));
    QVERIFY(failure.libraryCode() != 0);
    QCOMPARE(failure.failedCall(), QStringLiteral("SSL_connect"));
}

void tst_TlsClientHandshake::acceptedDespiteTheCheck()
{
    const TestServer server("DNS:localhost");
    QVERIFY(server.writeCertificate(m_trusted));
    const TlsContext context = TlsContext::forClient({true, m_trusted});
    const TlsConnection connection = context.newConnection(QStringLiteral("mail.example.org"));

    QCOMPARE(handshakeInMemory(connection.get(), server.context.get()), SSL_ERROR_NONE);

    QVERIFY(!TlsVerification::resultOf(connection.get()).passed());
    const QString summary = TlsSummary::of(connection.get());
    QVERIFY2(summary.endsWith(QStringLiteral(
                 ", subject CN=localhost, certificate not verified: hostname mismatch")),
             qPrintable(summary));
}

void tst_TlsClientHandshake::unreadableTrustFile()
{
    const QString missing = m_folder.filePath(QStringLiteral("missing.crt"));
    try {
        TlsContext::forClient({false, missing});
        QFAIL("a trust file that is not there should have been refused");
    } catch (const TlsError& error) {
        QVERIFY2(error.reason().startsWith(
                     QStringLiteral("The trusted certificates in \"%1\" could not be loaded")
                         .arg(missing)),
                 qPrintable(error.reason()));
        QCOMPARE(error.failedCall(), QStringLiteral("SSL_CTX_load_verify_locations"));
    }
}

void tst_TlsClientHandshake::unusableHost()
{
    const TlsContext context = TlsContext::forClient({});
    try {
        context.newConnection(QString());
        QFAIL("an empty host should have been refused");
    } catch (const TlsError& error) {
        QVERIFY2(error.reason().startsWith(QStringLiteral("The host name cannot be used for TLS")),
                 qPrintable(error.reason()));
        QCOMPARE(error.failedCall(), QStringLiteral("SSL_set1_host"));
    }
}

QTEST_GUILESS_MAIN(tst_TlsClientHandshake)
#include "tst_TlsClientHandshake.moc"
