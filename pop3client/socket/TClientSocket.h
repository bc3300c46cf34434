#pragma once

#include "BlockingSocketApi.h"
#include "StopSignal.h"
#include "TlsMode.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TlsSession;

// A TCP client socket component for blocking use: Open resolves the host, connects on the calling
// thread and calls OnConnect before it returns, so that a whole login can run inside one call.
// Reading and writing go through a TWinSocketStream made over the connected socket, in plain text
// or through TLS. The component is released with its owner; it closes its connection when it goes.
//
// Threads: the component needs no event loop and no GUI thread; all of it runs on the thread that
// calls Open, except Interrupt, which any thread may call while the object lives.
class TClientSocket : public QObject
{
public:
    enum TClientType
    {
        ctNonBlocking,
        ctBlocking
    };

    // Called with the connected socket each time a connection is made (with implicit TLS, after
    // the handshake). An error that leaves the handler closes the connection and reaches the
    // caller of Open.
    using ConnectHandler = std::function<void(TClientSocket& Socket)>;

    // The longest time that Open spends connecting, over all the addresses of the host together,
    // and separately the longest time a TLS handshake may take. The system's own connect limit is
    // minutes long; this one keeps the wait bounded.
    static constexpr int DefaultConnectTimeoutMs = 60000;

    explicit TClientSocket(QObject* owner);
    ~TClientSocket() override;

    TClientSocket(const TClientSocket&) = delete;
    TClientSocket& operator=(const TClientSocket&) = delete;

    ConnectHandler OnConnect;

    bool Active() const { return m_handle != BlockingSocketApi::InvalidHandle; }
    // Setting true opens, setting false closes.
    void setActive(bool active);

    TClientType ClientType() const { return m_clientType; }
    void setClientType(TClientType clientType);

    // Host and Port refuse a different value while the socket is active. The host may be a name,
    // an IPv4 literal or an IPv6 literal with or without brackets ("::1", "[::1]"); blanks around
    // it are ignored. A text that differs only in letter case, blanks around it or brackets counts
    // as the same host.
    QString Host() const { return m_host; }
    void setHost(const QString& host);
    int Port() const { return m_port; }
    void setPort(int port);

    void setConnectTimeout(int timeoutMs) { m_connectTimeoutMs = timeoutMs; }

    // TLS for the next connection made; a connection already open keeps what it has.
    void setTlsMode(TlsMode mode) { m_tlsMode = mode; }
    TlsMode tlsMode() const { return m_tlsMode; }
    // Off by default: the server's certificate must chain to a trusted authority and name the
    // host. When on, a certificate that fails the check is taken anyway and the summary says why
    // it would have been refused.
    void setAcceptAnyCertificate(bool accept) { m_acceptAnyCertificate = accept; }
    bool acceptAnyCertificate() const { return m_acceptAnyCertificate; }
    // The authorities trusted for verification: the system's trust store when empty (the default),
    // otherwise only the certificates in this PEM file. Tests point it at a throw-away authority
    // of their own so that they never need to touch the system store.
    void setTrustedCaFile(const QString& path) { m_trustedCaFile = path; }
    QString trustedCaFile() const { return m_trustedCaFile; }
    // Whether the file's authorities are trusted beside the system's store instead of alone: what
    // a user naming an authority of their own expects.
    void setAlsoSystemStore(bool also) { m_alsoSystemStore = also; }

    // Does nothing while active. Otherwise resolves the host, tries its addresses in turn within
    // one overall connect bound, runs the TLS handshake when the mode is Implicit, and calls
    // OnConnect; any failure closes the socket, leaves it inactive and throws.
    void Open();
    // Closes an open connection and leaves the component inactive; does nothing otherwise.
    void Close();

    // Runs the TLS handshake on the open plain connection (for STLS, after the server's "+OK").
    // Throws a SocketError with the reason, the certificate check's reason included, after
    // closing the connection: nothing more can be sent on a connection whose handshake failed.
    void StartTls();
    bool TlsActive() const;
    // Whether TLS is active with a certificate that passed its check, rather than one taken
    // with "Accept any certificate"; only such a connection keeps a secret from others.
    bool TlsVerified() const;
    // Whether the open connection's other end is an address of this machine (127.0.0.0/8, ::1).
    bool PeerIsLoopback() const;
    // "TLSv1.3, TLS_AES_256_GCM_SHA384, subject CN=localhost" once a handshake is done; when an
    // unverified certificate was accepted, the reason it failed follows. Empty without TLS.
    QString TlsSummary() const;

    // Callable from any thread. A blocked Open, WaitForData, Read, Write or StartTls on the
    // socket's thread wakes at once and throws a SocketError for which isStopped() is true; so
    // does every later one, until ResetInterrupt. The connection is left as it is: the owner
    // closes it. Call ResetInterrupt before starting new work after a stop (before the work is
    // handed to the socket's thread, so that a stop made meanwhile is not lost).
    void Interrupt() noexcept;
    void ResetInterrupt();
    bool Interrupted() const { return m_stop.raised(); }

    // The handle of the current connection, or InvalidHandle, and a number that changes with each
    // connection made, so that a stream over an earlier connection cannot use a later one.
    BlockingSocketApi::Handle handle() const { return m_handle; }
    quint64 connectionSerial() const { return m_connectionSerial; }

    // The connection's byte stream, through TLS when it is active; used by TWinSocketStream.
    // waitForData is true once application bytes, the end of the stream or an error are waiting.
    // receiveSome returns the bytes read (at least 1), 0 at the end of the stream, or -1 when
    // nothing came before the deadline; sendSome returns the bytes taken (at least 1), or -1 when
    // none could be sent before the deadline. All three throw a SocketError on failure or stop.
    bool waitForData(int timeoutMs);
    qint64 receiveSome(char* buffer, qint64 capacity, const QDeadlineTimer& deadline);
    qint64 sendSome(const char* data, qint64 size, const QDeadlineTimer& deadline);

private:
    void handshake(const QDeadlineTimer& deadline);
    void throwIfStopped() const;

    BlockingSocketApi::Handle m_handle = BlockingSocketApi::InvalidHandle;
    TClientType m_clientType = ctNonBlocking;
    QString m_host;
    int m_port = 0;
    int m_connectTimeoutMs = DefaultConnectTimeoutMs;
    quint64 m_connectionSerial = 0;
    TlsMode m_tlsMode = TlsMode::None;
    bool m_acceptAnyCertificate = false;
    QString m_trustedCaFile;
    bool m_alsoSystemStore = false;
    std::unique_ptr<TlsSession> m_tls;
    StopSignal m_stop;
};
