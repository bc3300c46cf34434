#pragma once

#include "LeafCertificates.h"
#include "LocalAuthority.h"
#include "OpenSslHandles.h"
#include "TlsPipeContext.h"

#include <QString>
#include <QTemporaryDir>

#include <ctime>
#include <memory>

class KeyLogFile;

// The certificates the TLS tests use, all made in a temporary folder of the test's own: a local
// authority in a temporary XDG_DATA_HOME (never the user's), its certificate exported to a file
// the client contexts trust instead of the system's store, and a leaf it signed for localhost
// and 127.0.0.1, written with its key to one PEM file, as a server's --local-cert would name it.
class TestAuthority
{
public:
    // Sets XDG_DATA_HOME for the process. Returns false when anything could not be made.
    bool make();

    LocalAuthority& authority() const { return *m_authority; }
    LeafCertificates& leaves() const { return *m_leaves; }
    QString authorityFile() const { return m_authorityFile; }
    QString leafFile() const { return m_leafFile; }
    QString filePath(const QString& name) const { return m_folder.filePath(name); }

    // A server context presenting the leaf, and a client context trusting the authority alone.
    TlsPipeContext serverContext(KeyLogFile* keyLog = nullptr) const;
    TlsPipeContext clientContext(bool acceptAny = false) const;

    // A certificate for localhost signed with issuerKey, by issuer or, when issuer is null, by
    // itself, valid over the given times: for the certificates a check must refuse.
    static OpenSsl::Certificate certificateFor(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                                               std::time_t notBefore, std::time_t notAfter);
    // Writes the certificate, PEM, and the key after it when one is given.
    static bool writePem(const QString& path, X509* certificate, EVP_PKEY* key);

private:
    QTemporaryDir m_folder;
    std::unique_ptr<LocalAuthority> m_authority;
    std::unique_ptr<LeafCertificates> m_leaves;
    QString m_authorityFile;
    QString m_leafFile;
};
