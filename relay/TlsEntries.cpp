#include "TlsEntries.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <functional>

namespace {

QString bioText(const std::function<void(BIO*)>& print)
{
    QString text;
    if (BIO* memory = BIO_new(BIO_s_mem())) {
        print(memory);
        char* bytes = nullptr;
        const long length = BIO_get_mem_data(memory, &bytes);
        text = QString::fromUtf8(bytes, length);
        BIO_free(memory);
    }
    return text;
}

QString nameText(const X509_NAME* name)
{
    const QString text = bioText([name](BIO* memory) {
        // Names in any script come out as UTF-8; control characters stay escaped.
        X509_NAME_print_ex(memory, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    });
    return text.isEmpty() ? QStringLiteral("(empty)") : text;
}

QString timeText(const ASN1_TIME* time)
{
    return bioText([time](BIO* memory) { ASN1_TIME_print(memory, time); });
}

// The facts of an entry are one line, each ending in "; ": the log shows a line end inside an
// entry as a mark, so fields on lines of their own would read as one run with dots between them.
QString common(const SSL* connection)
{
    return QStringLiteral("Version: %1; Cipher: %2; ")
        .arg(QString::fromUtf8(SSL_get_version(connection)),
             QString::fromUtf8(SSL_CIPHER_get_name(SSL_get_current_cipher(connection))));
}

QString alpnLine(const TlsPipe& pipe)
{
    const QByteArray alpn = pipe.alpn();
    return QStringLiteral("ALPN: %1; ")
        .arg(alpn.isEmpty() ? QStringLiteral("none") : QString::fromLatin1(alpn));
}

QString legacyLine()
{
    return QStringLiteral("Legacy versions allowed: TLS 1.0 and later, at the lowest security "
                          "level; ");
}

} // namespace

QByteArray TlsEntries::localDone(const TlsPipe& Pipe, const QString& Presented, bool LegacyVersions)
{
    const SSL* connection = Pipe.handle();
    QString text = common(connection);
    const QByteArray sni = Pipe.clientHello().serverName;
    text += QStringLiteral("SNI: %1; ")
                .arg(sni.isEmpty() ? QStringLiteral("none") : QString::fromUtf8(sni));
    QStringList offered;
    for (const QByteArray& protocol : Pipe.clientHello().alpnOffered)
        offered.append(QString::fromLatin1(protocol));
    if (!offered.isEmpty())
        text += QStringLiteral("ALPN offered: %1; ").arg(offered.join(QStringLiteral(", ")));
    text += alpnLine(Pipe);
    if (X509* mine = SSL_get_certificate(connection))
        text += QStringLiteral("Certificate presented: %1 (%2); ")
                    .arg(nameText(X509_get_subject_name(mine)), Presented);
    if (X509* client = SSL_get1_peer_certificate(connection)) {
        text += QStringLiteral("Client certificate: %1, issuer %2; ")
                    .arg(nameText(X509_get_subject_name(client)),
                         nameText(X509_get_issuer_name(client)));
        X509_free(client);
    } else {
        text += QStringLiteral("Client certificate: none; ");
    }
    if (LegacyVersions)
        text += legacyLine();
    ERR_clear_error();
    text.chop(2);
    return text.toUtf8();
}

QByteArray TlsEntries::remoteDone(const TlsPipe& Pipe, const RemoteFacts& Facts)
{
    const SSL* connection = Pipe.handle();
    QString text = common(connection);
    const char* sent = SSL_get_servername(connection, TLSEXT_NAMETYPE_host_name);
    text += QStringLiteral("SNI: %1; ")
                .arg(sent ? QString::fromUtf8(sent) : QStringLiteral("none (an address)"));
    text += alpnLine(Pipe);
    if (X509* server = SSL_get1_peer_certificate(connection)) {
        text +=
            QStringLiteral("Server certificate: %1; Issuer: %2; Valid: %3 to %4; ")
                .arg(nameText(X509_get_subject_name(server)),
                     nameText(X509_get_issuer_name(server)), timeText(X509_get0_notBefore(server)),
                     timeText(X509_get0_notAfter(server)));
        X509_free(server);
    } else {
        text += QStringLiteral("Server certificate: none; ");
    }
    text += QStringLiteral("Name checked: %1; ").arg(Facts.checkedName);
    const TlsVerification::Result check = Pipe.verification();
    if (check.passed())
        text += QStringLiteral("Verification: passed; ");
    else if (Facts.acceptAny)
        text += QStringLiteral("Verification: not verified (any certificate is accepted); the "
                               "check would have failed: %1; ")
                    .arg(check.reason);
    else
        text += QStringLiteral("Verification: failed: %1; ").arg(check.reason);
    if (Facts.acceptAny && check.passed())
        text += QStringLiteral("Any certificate is accepted; this one would have passed the "
                               "check; ");
    if (!Facts.clientCertificateFile.isEmpty()) {
        if (X509* mine = SSL_get_certificate(connection))
            text += QStringLiteral("Client certificate presented when asked: %1 (from %2); ")
                        .arg(nameText(X509_get_subject_name(mine)), Facts.clientCertificateFile);
    }
    if (Facts.legacyVersions)
        text += legacyLine();
    ERR_clear_error();
    text.chop(2);
    return text.toUtf8();
}

QByteArray TlsEntries::failure(const TlsPipe::Failure& Failure)
{
    QString text = Failure.reason;
    if (!Failure.alertSent.isEmpty())
        text += QStringLiteral("; Alert sent: %1").arg(Failure.alertSent);
    if (!Failure.alertReceived.isEmpty())
        text += QStringLiteral("; Alert received: %1").arg(Failure.alertReceived);
    return text.toUtf8();
}
