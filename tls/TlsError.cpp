#include "TlsError.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

QString TlsError::reasonText(unsigned long code)
{
    if (const char* reason = ERR_reason_error_string(code))
        return QString::fromUtf8(reason);
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

TlsError::TlsError(const QString& reason, unsigned long libraryCode, const QString& failedCall)
    : std::runtime_error(reason.toStdString()), m_reason(reason), m_libraryCode(libraryCode),
      m_failedCall(failedCall)
{
}

TlsError TlsError::fromLibrary(const QString& what, const QString& failedCall)
{
    const unsigned long code = ERR_peek_last_error();
    const QString reason = code ? QStringLiteral("%1: %2").arg(what, reasonText(code)) : what;
    ERR_clear_error();
    return TlsError(reason, code, failedCall);
}

TlsError TlsError::handshakeFailed(int sslError, const QString& failedCall)
{
    return afterCall(QStringLiteral("The TLS handshake failed"), sslError, failedCall);
}

TlsError TlsError::connectionFailed(int sslError, const QString& failedCall)
{
    return afterCall(QStringLiteral("The TLS connection failed"), sslError, failedCall);
}

TlsError TlsError::afterCall(const QString& what, int sslError, const QString& failedCall)
{
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code != 0)
        return TlsError(QStringLiteral("%1: %2").arg(what, reasonText(code)), code, failedCall);
    if (sslError == SSL_ERROR_SYSCALL || sslError == SSL_ERROR_ZERO_RETURN)
        return TlsError(QStringLiteral("%1: the server closed the connection").arg(what), 0,
                        failedCall);
    return TlsError(what, 0, failedCall);
}
