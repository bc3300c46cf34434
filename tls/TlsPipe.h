#pragma once

#include "OpenSslHandles.h"
#include "TlsVerification.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

class TlsPipeContext;

// One TLS side of a connection, in the server or the client role, driven by its owner's socket
// events: the owner hands it the ciphertext its socket read and the plaintext to send, and takes
// from it the ciphertext to write and the plaintext received. It has no socket and no timer; the
// library's connection sits between two memory BIOs, and every call runs the library as far as
// the bytes it has allow. Nothing is called back into the owner: after each call the owner looks
// at state(), takes what is there and acts, so that no handler of the owner ever runs inside the
// library, and the owner may drop the pipe at any time outside its own calls.
//
// The server role stops at the ClientHello (the library's client-hello callback asks to be called
// again): the owner reads the name and the ALPN list the client sent, may first run the handshake
// on its other side to learn what to answer, and then resumes with a certificate (or the
// context's) and the protocol to answer (or none). The client role sends the name for SNI and
// checks the certificate against it (an address against the certificate's addresses); with a
// context that accepts any certificate the check is still made and its result kept, so the owner
// can say why it would have failed.
//
// Plaintext given before the handshake is done waits in the pipe and goes out after it; a close
// asked for goes out as close_notify after the plaintext given before it. How the peer's stream
// ended is told apart: with close_notify, or without one (a truncation an attacker could also
// cause). After a failure the ciphertext still to take holds the alert the library sent; the
// owner writes it and then resets the connection. An end of the stream while the pipe waits at
// the ClientHello is taken at the resume, where the handshake then fails. Callbacks of the owner's
// in the style of the sockets were rejected: the pipe runs inside the socket's handlers already,
// and a callback from the middle of the library's handshake would invite the owner to drop or
// restart the pipe while the library is on the stack.
class TlsPipe
{
public:
    enum class State
    {
        Handshaking,
        WaitingAtClientHello, // server role: resume() to go on
        Established,
        Failed,
    };
    enum class PeerEnd
    {
        Open,
        CloseNotify,
        WithoutCloseNotify,
    };

    // What the client sent in its ClientHello, for the owner to choose what to answer.
    struct ClientHello
    {
        QByteArray serverName;         // the SNI host name; empty when none was sent
        QList<QByteArray> alpnOffered; // in the client's order
    };
    struct Answer
    {
        // Presented for this connection; nullptr keeps the context's certificate. Referenced.
        X509* certificate = nullptr;
        EVP_PKEY* key = nullptr;
        QByteArray alpn; // answered when the client offered it; empty answers none
    };

    struct Failure
    {
        QString reason; // "The TLS handshake failed: certificate verify failed (...)"
        unsigned long libraryCode = 0;
        QString alertSent; // the library's words for a fatal alert, "" when none
        QString alertReceived;
    };

    struct ClientOptions
    {
        QString host; // sent for SNI when a name, and checked
        QList<QByteArray> alpnOffered;
    };

    // The server role. Throws a TlsError when the library cannot make the connection.
    explicit TlsPipe(const TlsPipeContext& context);
    // The client role; its ClientHello is ready to take at once. Throws a TlsError when the host
    // cannot be used or the library fails.
    TlsPipe(const TlsPipeContext& context, const ClientOptions& options);
    ~TlsPipe();
    TlsPipe(const TlsPipe&) = delete;
    TlsPipe& operator=(const TlsPipe&) = delete;

    void receiveCiphertext(QByteArrayView bytes);
    // The socket's stream has ended: what is still buffered is read, then the end is taken.
    void endOfCiphertext();
    void sendPlaintext(QByteArrayView bytes);
    // Sends close_notify after the plaintext already given. Nothing can be sent after it.
    void close();
    void resume(const Answer& answer);

    QByteArray takeCiphertext();
    QByteArray takePlaintext();
    qsizetype ciphertextPending() const;
    qsizetype plaintextPending() const { return m_received.size(); }
    // Plaintext given and not yet encrypted: all of it while the handshake is not done.
    qsizetype plaintextWaiting() const { return m_toSend.size(); }

    State state() const { return m_state; }
    const Failure& failure() const { return m_failure; }
    PeerEnd peerEnd() const { return m_peerEnd; }
    bool closeSent() const { return m_closeSent; }
    const ClientHello& clientHello() const { return m_clientHello; }
    // The protocol agreed with ALPN, empty when none.
    QByteArray alpn() const;
    // The check of the peer's certificate (client role), after the handshake or its failure.
    TlsVerification::Result verification() const;
    // The library's connection, for TlsSummary and the details of a log entry.
    SSL* handle() const { return m_connection.get(); }

    // Installs on a context the callbacks every pipe relies on (TlsPipeContext does it).
    static void prepareContext(SSL_CTX* context, bool server);

private:
    struct ConnectionFree
    {
        void operator()(SSL* connection) const noexcept { SSL_free(connection); }
    };

    TlsPipe(const TlsPipeContext& context, bool server);
    void advance();
    void handshake();
    void writePending();
    void readAvailable();
    void fail(const QString& what, int sslError);

    static int onClientHello(SSL* connection, int* alert, void* unused);
    static int onAlpnSelect(SSL* connection, const unsigned char** out, unsigned char* outLength,
                            const unsigned char* in, unsigned int inLength, void* unused);
    static void onInfo(const SSL* connection, int where, int value);

    std::unique_ptr<SSL, ConnectionFree> m_connection;
    BIO* m_incoming = nullptr; // owned by the connection
    BIO* m_outgoing = nullptr; // owned by the connection
    bool m_server = false;
    State m_state = State::Handshaking;
    PeerEnd m_peerEnd = PeerEnd::Open;
    bool m_endReceived = false;
    bool m_closeAsked = false;
    bool m_closeSent = false;
    bool m_closeNotifyReceived = false;
    bool m_resumed = false;
    QByteArray m_toSend;
    QByteArray m_received;
    ClientHello m_clientHello;
    QByteArray m_answerAlpn;
    OpenSsl::Certificate m_answerCertificate;
    OpenSsl::Key m_answerKey;
    Failure m_failure;
};
