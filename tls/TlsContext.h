#pragma once

#include <QString>

#include <memory>

struct ssl_ctx_st;
struct ssl_st;

// Frees a connection that a context made.
struct TlsConnectionFree
{
    void operator()(ssl_st* connection) const noexcept;
};
// One TLS connection of the library, owned; the caller attaches its BIOs and drives it.
using TlsConnection = std::unique_ptr<ssl_st, TlsConnectionFree>;

// The library's context for the client side of TLS: the trusted authorities and whether a failed
// certificate check fails the handshake. The chain and, through the connection, the host are
// checked either way; accepting any certificate only keeps a failed check from ending the
// handshake, so that its reason can still be shown (TlsVerification, TlsSummary).
//
// The context does no I/O and sets no mode that belongs to the way a connection is driven
// (partial writes, how the end of the stream is taken): the user of a connection sets those on
// it. A blocking client attaches a BIO over its descriptor and waits between calls; an
// event-driven one attaches memory BIOs and moves their bytes when its socket says so. Both take
// the same context, host check, verify result and summary. A connection keeps its context alive,
// so the context may be dropped once its connections are made.
class TlsContext
{
public:
    struct ClientSettings
    {
        bool acceptAnyCertificate = false;
        QString trustedCaFile;        // empty: the system's trust store
        bool alsoSystemStore = false; // the file is trusted beside the system's store
    };

    // Throws a TlsError when the library cannot make the context or the trust store cannot be
    // loaded.
    static TlsContext forClient(const ClientSettings& settings);

    ~TlsContext();
    TlsContext(TlsContext&& other) noexcept;
    TlsContext& operator=(TlsContext&& other) noexcept;
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    // A new client connection whose certificate is checked against host (see
    // TlsVerification::expectHost), without BIOs. Throws a TlsError when it cannot be made.
    TlsConnection newConnection(const QString& host) const;

    ssl_ctx_st* handle() const { return m_context; }

private:
    explicit TlsContext(ssl_ctx_st* context);

    ssl_ctx_st* m_context = nullptr;
};
