#include "TlsVerification.h"

#include "TlsError.h"

#include <QByteArray>
#include <QUrl>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {

// A name in another script is checked and sent in its ASCII form, as certificates and DNS know it.
QByteArray hostForCertificate(const QString& host)
{
    bool ascii = true;
    for (const QChar c : host)
        ascii = ascii && c.unicode() < 0x80;
    return ascii ? host.toLatin1() : QUrl::toAce(host);
}

} // namespace

void TlsVerification::expectHost(ssl_st* connection, const QString& host)
{
    const QByteArray name = hostForCertificate(host);
    X509_VERIFY_PARAM* parameters = SSL_get0_param(connection);
    if (X509_VERIFY_PARAM_set1_ip_asc(parameters, name.constData()) == 1)
        return;
    // Not an address literal: a name.
    ERR_clear_error();
    SSL_set_hostflags(connection, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (name.isEmpty() || SSL_set_tlsext_host_name(connection, name.constData()) != 1 ||
        SSL_set1_host(connection, name.constData()) != 1) {
        throw TlsError::fromLibrary(QStringLiteral("The host name cannot be used for TLS"),
                                    QStringLiteral("SSL_set1_host"));
    }
}

bool TlsVerification::Result::passed() const
{
    return code == X509_V_OK;
}

TlsVerification::Result TlsVerification::resultOf(const ssl_st* connection)
{
    const long code = SSL_get_verify_result(connection);
    return Result{code, QString::fromUtf8(X509_verify_cert_error_string(code))};
}
