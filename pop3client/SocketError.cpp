#include "SocketError.h"

#include <system_error>

SocketError::SocketError(int errorCode, const QString& systemText, const QString& failedCall)
    : ApplicationError(
          QStringLiteral("%1 (error %2) in %3").arg(systemText).arg(errorCode).arg(failedCall)),
      m_errorCode(errorCode), m_failedCall(failedCall)
{
}

SocketError::SocketError(const QString& text) : ApplicationError(text) {}

SocketError SocketError::fromErrorCode(int errorCode, const QString& failedCall)
{
    // The system category gives the same text as strerror, but without its shared buffer, so a
    // test server thread that fails at the same moment cannot garble the message.
    const std::string systemText = std::system_category().message(errorCode);
    return SocketError(errorCode, QString::fromLocal8Bit(systemText), failedCall);
}

SocketError SocketError::noAddress()
{
    return SocketError(QStringLiteral("No address to connect to was given: the host is empty"));
}

SocketError SocketError::cannotChangeWhileActive(const QString& propertyName)
{
    return SocketError(
        QStringLiteral("The %1 cannot change while the socket is active").arg(propertyName));
}

SocketError SocketError::unsupportedClientType()
{
    return SocketError(QStringLiteral("This socket can only be opened as a blocking client"));
}
