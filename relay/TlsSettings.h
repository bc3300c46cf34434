#pragma once

#include <QString>

// What the user chose for TLS on each side of the relay, on the command line or in the main
// window's TLS menu: one value that both fill, checked and turned into the library's contexts by
// TlsSetup. It holds names of files, never their contents, so that it can be copied, compared and
// shown freely; the keys are read only when a setup is made from it.
struct TlsSettings
{
    enum class Local
    {
        Off,
        // The relay answers with a certificate it makes for the name the client asks for,
        // signed by the local authority.
        Generate,
        // The relay answers with CertificateFile and KeyFile.
        File,
    };
    enum class Remote
    {
        Off,
        // The system's trust store plus ExtraCaFile, and the host name checked.
        Verify,
        // The same handshake; a certificate that fails the check is accepted, and the log says so.
        Any,
    };

    Local local = Local::Off;
    Remote remote = Remote::Off;
    QString localCertificateFile;
    QString localKeyFile;          // empty: the key is in the certificate's file
    QString remoteCaFile;          // added to the system's trust store
    QString remoteServerName;      // sent for SNI and checked instead of the remote host
    QString remoteCertificateFile; // a client certificate presented to the server
    QString remoteKeyFile;
    // Pairs start in plaintext and take TLS up at the first local ClientHello.
    bool upgrade = false;
    // TLS 1.0 and 1.1 allowed, at the library's lowest security level.
    bool legacyVersions = false;
    // Where both sides' session keys go; empty: nowhere.
    QString keyLogFile;

    bool localOn() const { return local != Local::Off; }
    bool remoteOn() const { return remote != Remote::Off; }
    // Whether any pair may speak TLS at all.
    bool anyOn() const { return localOn() || remoteOn(); }
    bool clientCertificate() const { return !remoteCertificateFile.isEmpty(); }

    bool operator==(const TlsSettings&) const = default;
};
