#include "TlsTrustStore.h"

#include "TlsError.h"

#include <QFile>

#include <openssl/ssl.h>

void TlsTrustStore::load(ssl_ctx_st* context, const QString& trustedCaFile, bool AlsoSystemStore)
{
    if (trustedCaFile.isEmpty() || AlsoSystemStore) {
        if (SSL_CTX_set_default_verify_paths(context) != 1) {
            throw TlsError::fromLibrary(QStringLiteral("The system's trusted certificates could "
                                                       "not be loaded"),
                                        QStringLiteral("SSL_CTX_set_default_verify_paths"));
        }
    }
    if (!trustedCaFile.isEmpty() &&
        SSL_CTX_load_verify_locations(context, QFile::encodeName(trustedCaFile).constData(),
                                      nullptr) != 1) {
        throw TlsError::fromLibrary(
            QStringLiteral("The trusted certificates in \"%1\" could not be loaded")
                .arg(trustedCaFile),
            QStringLiteral("SSL_CTX_load_verify_locations"));
    }
}
