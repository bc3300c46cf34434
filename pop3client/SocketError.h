#pragma once

#include "ApplicationError.h"

// The error of the blocking socket layer. A failed system call reads
// "<the system's text> (error <number>) in <call>", so that a protocol debugger sees both the
// readable reason and the number to look up; the layer's own refusals (no address, a value that
// cannot change while the socket is active) carry the number 0 and no call.
class SocketError : public ApplicationError
{
public:
    SocketError(int errorCode, const QString& systemText, const QString& failedCall);

    // A failure of a system call, with the system's text for the error number.
    static SocketError fromErrorCode(int errorCode, const QString& failedCall);
    static SocketError noAddress();
    static SocketError cannotChangeWhileActive(const QString& propertyName);
    static SocketError unsupportedClientType();

    int errorCode() const { return m_errorCode; }
    QString failedCall() const { return m_failedCall; }

private:
    explicit SocketError(const QString& text);

    int m_errorCode = 0;
    QString m_failedCall;
};
