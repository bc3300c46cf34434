#pragma once

#include "OpenSslHandles.h"

#include <QString>

#include <ctime>

// The certificate authority the relay signs its leaf certificates with, kept in one folder of the
// user's (see AuthorityFolder): an EC P-256 key and its self-signed certificate, valid for a year,
// together in one PEM file, authority.pem, mode 0600.
//
// Key and certificate share one file so that they can never be out of step and so that one
// atomic step makes both appear: a new authority is written to a file of its own, created with
// O_EXCL and mode 0600, and then linked to the kept name. Two programs starting at once both
// make one; the first link wins, the other sees the name taken, drops its own and reads the
// winner's, so both end with the same authority. A lock file taken with flock around "look, then
// make" was rejected: it adds a file that outlives a crash and a wait that can hang on a folder
// shared over the network, while link either succeeds whole or not at all. replace() renames its
// new file over the kept one, which is just as atomic.
//
// The file holds a key that can speak for any site to whoever trusts the authority, so it is read
// only when it is a regular file (never through a symbolic link), owned by this user and
// readable by no one else; its mode is never changed. The folder is created 0700 (the missing
// folders above it too) and refused when another user owns it or may write to it.
class LocalAuthority
{
public:
    // Reads the authority kept in folder, making the folder and the authority when there is none.
    // Throws a TlsError with a message for the user when the folder or the file is refused or
    // cannot be read, made or parsed, or when the kept authority has expired.
    static LocalAuthority openOrCreate(const QString& folder);
    // Makes a new authority in folder in place of the kept one, if any. Throws a TlsError.
    static LocalAuthority replace(const QString& folder);

    // Writes the authority's certificate, PEM, to file, replacing it. Throws a TlsError.
    void exportCertificate(const QString& file) const;

    EVP_PKEY* key() const { return m_key.get(); }
    X509* certificate() const { return m_certificate.get(); }
    // The end of the certificate's validity, in seconds since the epoch.
    std::time_t notAfter() const;
    // The file the authority is kept in.
    QString file() const { return m_file; }

    static QString fileIn(const QString& folder);

private:
    LocalAuthority(OpenSsl::Key key, OpenSsl::Certificate certificate, QString file);

    OpenSsl::Key m_key;
    OpenSsl::Certificate m_certificate;
    QString m_file;
};
