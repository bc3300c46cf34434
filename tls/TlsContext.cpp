#include "TlsContext.h"

#include "TlsError.h"
#include "TlsTrustStore.h"
#include "TlsVerification.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <utility>

void TlsConnectionFree::operator()(ssl_st* connection) const noexcept
{
    SSL_free(connection);
}

TlsContext::TlsContext(ssl_ctx_st* context) : m_context(context) {}

TlsContext::~TlsContext()
{
    if (m_context)
        SSL_CTX_free(m_context);
}

TlsContext::TlsContext(TlsContext&& other) noexcept
    : m_context(std::exchange(other.m_context, nullptr))
{
}

TlsContext& TlsContext::operator=(TlsContext&& other) noexcept
{
    if (this != &other) {
        if (m_context)
            SSL_CTX_free(m_context);
        m_context = std::exchange(other.m_context, nullptr);
    }
    return *this;
}

TlsContext TlsContext::forClient(const ClientSettings& settings)
{
    ERR_clear_error();
    SSL_CTX* made = SSL_CTX_new(TLS_client_method());
    if (!made)
        throw TlsError::fromLibrary(QStringLiteral("TLS could not be set up"),
                                    QStringLiteral("SSL_CTX_new"));
    TlsContext context(made);
    TlsTrustStore::load(made, settings.trustedCaFile, settings.alsoSystemStore);
    SSL_CTX_set_verify(made, settings.acceptAnyCertificate ? SSL_VERIFY_NONE : SSL_VERIFY_PEER,
                       nullptr);
    return context;
}

TlsConnection TlsContext::newConnection(const QString& host) const
{
    TlsConnection connection(SSL_new(m_context));
    if (!connection)
        throw TlsError::fromLibrary(QStringLiteral("TLS could not be set up"),
                                    QStringLiteral("SSL_new"));
    TlsVerification::expectHost(connection.get(), host);
    return connection;
}
