#pragma once

#include "ApplicationError.h"

// The error of the blocking socket layer. A failed system call reads
// "<the system's text> (error <number>) in <call>", so that a protocol debugger sees both the
// readable reason and the number to look up; the layer's own refusals (no address, a value that
// cannot change while the socket is active) carry the number 0 and no call. A failed name lookup
// says so in words before the resolver's text, and a TLS failure gives the library's or the
// certificate check's reason with its number.
class SocketError : public ApplicationError
{
public:
    SocketError(int errorCode, const QString& systemText, const QString& failedCall);

    // A failure of a system call, with the system's text for the error number.
    static SocketError fromErrorCode(int errorCode, const QString& failedCall);
    static SocketError noAddress();
    static SocketError cannotChangeWhileActive(const QString& propertyName);
    static SocketError unsupportedClientType();
    // The host name has no address; resolverCode and resolverText are the resolver's own, or a
    // reason of the layer's own marked for translation.
    static SocketError unresolved(const QString& host, int resolverCode,
                                  const Argument& resolverText);
    // Every address of the host was tried and none accepted; the text names each attempt.
    static SocketError connectFailed(int lastErrorCode, const QStringList& attempts);
    // A wait ended by TClientSocket::Interrupt.
    static SocketError stopped();
    // The TLS library failed: its reason text and its packed error code (shown in hexadecimal,
    // the form its error tools take), or a reason of our own with code 0.
    static SocketError tlsFailure(const Argument& reason, unsigned long libraryCode,
                                  const QString& failedCall);
    // A send that the server did not take in whole within the stream's time-out.
    static SocketError partlySent(qint64 written, qint64 total, int errorCode,
                                  const QString& failedCall);
    // The server's certificate was refused; verifyCode and verifyText are the check's own.
    static SocketError certificateRefused(long verifyCode, const QString& verifyText);

    int errorCode() const { return m_errorCode; }
    QString failedCall() const { return m_failedCall; }
    bool isStopped() const { return m_stopped; }

private:
    SocketError(const char* form, const QList<Argument>& arguments, int errorCode,
                const QString& failedCall);
    explicit SocketError(const char* form, const QList<Argument>& arguments = {});

    int m_errorCode = 0;
    QString m_failedCall;
    bool m_stopped = false;
};
