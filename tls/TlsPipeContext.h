#pragma once

#include "OpenSslHandles.h"

#include <QString>

class KeyLogFile;

// The library's context that the TLS pipes of one side of the relay are made from, for the server
// role (the relay answers a client's TLS) or the client role (the relay speaks TLS to a server).
// It holds what is the same for every connection of that side: the lowest version (TLS 1.2, or
// TLS 1.0 at security level 0 when legacy versions are allowed), the certificate and key
// presented, if any, the authorities trusted and whether a failed check ends the handshake (client
// role), and the key log. What differs per connection (the name checked and sent, the ALPN
// offered or answered, a leaf certificate chosen at the ClientHello) is set on the pipe.
//
// One context per side and mode, made when the mode is chosen, rather than one per connection:
// loading the system's trust store takes milliseconds, and the library's context is safe to
// share between the threads that make connections from it. The trust is the system's store
// plus an optional file of the user's, where the client context of the blocking client takes one
// or the other (TlsTrustStore): a relay stands in for a client that would trust the system's
// authorities, so a private authority is added to them, not put in their place.
class TlsPipeContext
{
public:
    struct Settings
    {
        bool legacyVersions = false;
        // Presented by the server role (required there unless every pipe is given a certificate
        // when it resumes at the ClientHello) or by the client role when a server asks for one.
        // The key may be in the certificate's file; an encrypted key is refused.
        QString certificateFile;
        QString keyFile;
        // Client role.
        bool acceptAnyCertificate = false;
        bool useSystemTrustStore = true;
        QString extraTrustedCaFile;
        // Not owned; must outlive the context and every pipe made from it.
        KeyLogFile* keyLog = nullptr;
    };

    enum class Role
    {
        Server,
        Client
    };

    // Throw a TlsError that names what could not be loaded or set.
    static TlsPipeContext forServer(const Settings& settings);
    static TlsPipeContext forClient(const Settings& settings);

    Role role() const { return m_role; }
    SSL_CTX* handle() const { return m_context.get(); }

private:
    TlsPipeContext(Role role, OpenSsl::Context context);
    static OpenSsl::Context common(Role role, const Settings& settings);

    Role m_role;
    OpenSsl::Context m_context;
};
