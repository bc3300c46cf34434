#pragma once

#include "OpenSslHandles.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QMutex>
#include <QString>

#include <list>

class LocalAuthority;

// The server certificates the relay answers a client's TLS with, signed by the local authority:
// for the name the client asked for with SNI when that is a usable DNS name, otherwise for the
// local address the client reached and the remote host (an address as an IP name, a host name as
// a DNS name). Each is CA:FALSE, for serverAuth, valid from a day before it is made for a year at
// most and never past the authority's end.
//
// Made certificates are kept by their names, at most a given number (1,000 by default), the
// least recently used dropped first, so that a client that comes back is answered without a new
// signature. Every leaf carries the same key, made once for the object: a key of its own per
// leaf would cost a key generation per name and protect nothing, since all of them are held by
// the same process and signed by the same authority. The cache is under a mutex, since pairs on
// several relay threads ask for leaves; a leaf is signed while the mutex is held, which costs
// well under a millisecond and keeps two threads from making the same leaf twice. A cache per
// thread was rejected: it multiplies the signatures by the threads and splits the bound.
class LeafCertificates
{
public:
    struct Names
    {
        QByteArray serverName; // from SNI, as the client sent it; may be empty or unusable
        QString localAddress;  // the address of ours the client reached
        QString remoteHost;    // the remote host as given: a name or an address
    };

    explicit LeafCertificates(const LocalAuthority& authority, int capacity = 1000);
    // The same for an authority given by its key and certificate (both are referenced, not
    // copied). Throws a TlsError when the leaves' key cannot be made.
    LeafCertificates(EVP_PKEY* authorityKey, X509* authorityCertificate, int capacity = 1000);

    // The certificate for a connection with these names, made or from the cache; it is used with
    // key(). Throws a TlsError when no name can be used or the library fails.
    OpenSsl::Certificate forConnection(const Names& names);

    EVP_PKEY* key() const { return m_key.get(); }
    X509* authorityCertificate() const { return m_authorityCertificate.get(); }
    int cachedCount() const;

    // Whether an SNI name may be put in a certificate: 1 to 253 bytes in labels of 1 to 63
    // letters, digits and hyphens, separated by dots, no label beginning or ending with a hyphen,
    // and not all digits and dots (an address is no name). No wildcard.
    static bool isUsableName(QByteArrayView name);

private:
    // The subjectAltName value for the names, in the library's syntax.
    static QByteArray altNamesFor(const Names& names);
    OpenSsl::Certificate make(const QByteArray& altNames, const QByteArray& commonName);

    OpenSsl::Key m_authorityKey;
    OpenSsl::Certificate m_authorityCertificate;
    OpenSsl::Key m_key;
    int m_capacity;

    mutable QMutex m_mutex;
    using Entry = std::pair<QByteArray, OpenSsl::Certificate>;
    std::list<Entry> m_recent; // most recently used first
    QHash<QByteArray, std::list<Entry>::iterator> m_byNames;
};
