#pragma once

#include <QString>

#include <stdexcept>

// A failure of the TLS library or of the set-up around it: a reason in words, the library's packed
// error code (0 when the reason is our own) and the library call that failed. It holds no wording
// of either program's own messages, so that each turns it into its error as it shows errors
// (Mailsonde's socket error adds the code in hexadecimal and the call). what() gives the reason in
// UTF-8.
class TlsError : public std::runtime_error
{
public:
    TlsError(const QString& reason, unsigned long libraryCode, const QString& failedCall);

    // The failure of a set-up call: "<what>: <the library's reason>" for the last error queued on
    // this thread, or what alone when none is queued. The thread's error queue is cleared.
    static TlsError fromLibrary(const QString& what, const QString& failedCall);
    // A handshake, or a read or write after it, that failed with the given SSL_get_error value
    // (call it right after the failed call, before the error queue changes): "The TLS handshake
    // failed" or "The TLS connection failed", followed by the library's reason, or by "the server
    // closed the connection" when the stream ended without one. The error queue is cleared.
    static TlsError handshakeFailed(int sslError, const QString& failedCall);
    static TlsError connectionFailed(int sslError, const QString& failedCall);
    // The library's words for one packed error code: its reason string, or the whole error text
    // when the code has no reason of its own.
    static QString reasonText(unsigned long code);

    QString reason() const { return m_reason; }
    unsigned long libraryCode() const { return m_libraryCode; }
    QString failedCall() const { return m_failedCall; }

private:
    static TlsError afterCall(const QString& what, int sslError, const QString& failedCall);

    QString m_reason;
    unsigned long m_libraryCode = 0;
    QString m_failedCall;
};
