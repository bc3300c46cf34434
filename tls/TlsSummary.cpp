#include "TlsSummary.h"

#include "TlsVerification.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

QString TlsSummary::of(const ssl_st* connection)
{
    QString text = QStringLiteral("%1, %2").arg(
        QString::fromUtf8(SSL_get_version(connection)),
        QString::fromUtf8(SSL_CIPHER_get_name(SSL_get_current_cipher(connection))));
    if (X509* certificate = SSL_get1_peer_certificate(connection)) {
        QString subject;
        if (BIO* memory = BIO_new(BIO_s_mem())) {
            // Names in any script come out as UTF-8; control characters stay escaped.
            X509_NAME_print_ex(memory, X509_get_subject_name(certificate), 0,
                               XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
            char* bytes = nullptr;
            const long length = BIO_get_mem_data(memory, &bytes);
            subject = QString::fromUtf8(bytes, length);
            BIO_free(memory);
        }
        X509_free(certificate);
        text += QStringLiteral(", subject %1")
                    .arg(subject.isEmpty() ? QStringLiteral("(empty)") : subject);
    } else {
        text += QStringLiteral(", no certificate");
    }
    const TlsVerification::Result verification = TlsVerification::resultOf(connection);
    if (!verification.passed())
        text += QStringLiteral(", certificate not verified: %1").arg(verification.reason);
    ERR_clear_error();
    return text;
}
