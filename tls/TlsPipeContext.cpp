#include "TlsPipeContext.h"

#include "KeyLogFile.h"
#include "TlsError.h"
#include "TlsPipe.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace {

// Refuses a key that asks for a pass phrase: the relay runs without anyone to type one.
int noPassphrase(char*, int, int, void*)
{
    return -1;
}

void loadCertificate(SSL_CTX* context, const QString& certificateFile, const QString& keyFile)
{
    const QByteArray certificate = QFile::encodeName(certificateFile);
    const QByteArray key = QFile::encodeName(keyFile.isEmpty() ? certificateFile : keyFile);
    if (SSL_CTX_use_certificate_chain_file(context, certificate.constData()) != 1)
        throw TlsError::fromLibrary(
            QStringLiteral("The certificate %1 could not be loaded").arg(certificateFile),
            QStringLiteral("SSL_CTX_use_certificate_chain_file"));
    SSL_CTX_set_default_passwd_cb(context, noPassphrase);
    if (SSL_CTX_use_PrivateKey_file(context, key.constData(), SSL_FILETYPE_PEM) != 1)
        throw TlsError::fromLibrary(
            QStringLiteral("The key %1 could not be loaded (an encrypted key is refused)")
                .arg(keyFile.isEmpty() ? certificateFile : keyFile),
            QStringLiteral("SSL_CTX_use_PrivateKey_file"));
    if (SSL_CTX_check_private_key(context) != 1)
        throw TlsError::fromLibrary(
            QStringLiteral("The key %1 does not belong to the certificate %2")
                .arg(keyFile, certificateFile),
            QStringLiteral("SSL_CTX_check_private_key"));
}

} // namespace

TlsPipeContext::TlsPipeContext(Role role, OpenSsl::Context context)
    : m_role(role), m_context(std::move(context))
{
}

OpenSsl::Context TlsPipeContext::common(Role role, const Settings& settings)
{
    ERR_clear_error();
    OpenSsl::Context context(
        SSL_CTX_new(role == Role::Server ? TLS_server_method() : TLS_client_method()));
    if (!context)
        throw TlsError::fromLibrary(QStringLiteral("TLS could not be set up"),
                                    QStringLiteral("SSL_CTX_new"));
    SSL_CTX* made = context.get();
    if (settings.legacyVersions) {
        SSL_CTX_set_security_level(made, 0);
        SSL_CTX_set_min_proto_version(made, TLS1_VERSION);
    } else {
        SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
    }
    if (!settings.certificateFile.isEmpty())
        loadCertificate(made, settings.certificateFile, settings.keyFile);
    if (settings.keyLog)
        settings.keyLog->attachTo(made);
    TlsPipe::prepareContext(made, role == Role::Server);
    return context;
}

TlsPipeContext TlsPipeContext::forServer(const Settings& settings)
{
    return TlsPipeContext(Role::Server, common(Role::Server, settings));
}

TlsPipeContext TlsPipeContext::forClient(const Settings& settings)
{
    OpenSsl::Context context = common(Role::Client, settings);
    SSL_CTX* made = context.get();
    if (settings.useSystemTrustStore && SSL_CTX_set_default_verify_paths(made) != 1)
        throw TlsError::fromLibrary(QStringLiteral("The system's trusted authorities could not "
                                                   "be loaded"),
                                    QStringLiteral("SSL_CTX_set_default_verify_paths"));
    if (!settings.extraTrustedCaFile.isEmpty() &&
        SSL_CTX_load_verify_locations(
            made, QFile::encodeName(settings.extraTrustedCaFile).constData(), nullptr) != 1)
        throw TlsError::fromLibrary(QStringLiteral("The trusted authorities of %1 could not be "
                                                   "loaded")
                                        .arg(settings.extraTrustedCaFile),
                                    QStringLiteral("SSL_CTX_load_verify_locations"));
    SSL_CTX_set_verify(made, settings.acceptAnyCertificate ? SSL_VERIFY_NONE : SSL_VERIFY_PEER,
                       nullptr);
    return TlsPipeContext(Role::Client, std::move(context));
}
