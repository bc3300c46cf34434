#pragma once

#include "BlockingSocketApi.h"
#include "SocketError.h"
#include "TlsContext.h"

#include <QDeadlineTimer>
#include <QString>

#include <memory>
#include <optional>

class StopSignal;

// One TLS session over a connected, non-blocking socket, on OpenSSL, with the same bounded and
// stoppable waits as the plain connection: whenever the library wants to read or write and the
// socket is not ready, the session polls it (beside the stop signal) until the caller's deadline.
// The context, the certificate check and the summary come from the tls library; this class adds
// only the blocking I/O and turns the library's errors into socket errors.
//
// The library talks to the socket through a small BIO of our own rather than its socket BIO, for
// two reasons: the sends carry MSG_NOSIGNAL, so a server that resets the connection gives an error
// rather than a SIGPIPE that would end the program, and the system's error number of a failed
// call is kept for the message instead of being lost inside the library.
//
// The certificate is always checked against the trusted authorities and the host (the name for
// SNI and the name check, or the address for a literal). Unless any certificate is accepted, a
// failed check fails the handshake with the check's reason; when it is accepted, the reason is
// kept for the summary.
class TlsSession
{
public:
    struct Settings
    {
        QString host; // as typed: blanks and the brackets of an IPv6 literal are removed
        bool acceptAnyCertificate = false;
        QString trustedCaFile;        // empty: the system's trust store
        bool alsoSystemStore = false; // the file is trusted beside the system's store
    };

    // Runs the handshake; throws a SocketError with the reason when it fails, times out or is
    // stopped.
    static std::unique_ptr<TlsSession> handshake(BlockingSocketApi::Handle handle,
                                                 const Settings& settings,
                                                 const QDeadlineTimer& deadline,
                                                 const StopSignal* stop);
    // Sends the closing alert if the session is still sound (once, without waiting) and frees it.
    ~TlsSession();

    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // The same contract as TClientSocket's byte stream.
    bool waitForData(int timeoutMs);
    qint64 receiveSome(char* buffer, qint64 capacity, const QDeadlineTimer& deadline);
    qint64 sendSome(const char* data, qint64 size, const QDeadlineTimer& deadline);

    QString summary() const;
    // Whether the server's certificate passed its check (it may have been accepted without).
    bool certificateVerified() const { return m_verified; }

    // Used by the BIO callbacks: the error of the last failed system call, kept for the message.
    void noteIoError(int errorCode, const QString& call);
    BlockingSocketApi::Handle handle() const { return m_handle; }

private:
    TlsSession(BlockingSocketApi::Handle handle, const StopSignal* stop);

    void configure(const Settings& settings);
    void runHandshake(const QDeadlineTimer& deadline, bool acceptAny);
    // Waits for what the library asked for after a call returned error; false when the deadline
    // passed first. Throws the session's error for anything but a want-read or want-write.
    bool waitAfter(int sslError, const QDeadlineTimer& deadline);
    SocketError failure(int sslError, const QString& call);

    BlockingSocketApi::Handle m_handle;
    const StopSignal* m_stop;
    TlsConnection m_ssl;
    int m_ioErrorCode = 0;
    QString m_ioErrorCall;
    bool m_broken = false;
    bool m_verified = false;
    bool m_peerClosed = false;
    std::optional<SocketError> m_pendingError;
};
