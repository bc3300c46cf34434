#include "LeafCertificates.h"

#include "CertificateFields.h"
#include "LocalAuthority.h"
#include "TlsError.h"

#include <QMutexLocker>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <arpa/inet.h>
#include <ctime>

namespace {

constexpr std::time_t kDay = 24 * 3600;
constexpr std::time_t kYear = 365 * kDay;
// The longest common name X.509 allows; a longer DNS name is only in the subjectAltName.
constexpr qsizetype kLongestCommonName = 64;

// An address in the form the library's "IP:" syntax takes (an IPv6 scope dropped), or empty when
// text is none.
QByteArray addressText(const QString& text)
{
    QByteArray bytes = text.toLatin1();
    const qsizetype scope = bytes.indexOf('%');
    if (scope >= 0)
        bytes.truncate(scope);
    unsigned char binary[sizeof(in6_addr)];
    char printed[INET6_ADDRSTRLEN] = {};
    if (inet_pton(AF_INET, bytes.constData(), binary) == 1)
        return inet_ntop(AF_INET, binary, printed, sizeof printed);
    if (inet_pton(AF_INET6, bytes.constData(), binary) == 1)
        return inet_ntop(AF_INET6, binary, printed, sizeof printed);
    return QByteArray();
}

std::time_t endOf(const X509* certificate)
{
    struct tm end = {};
    ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &end);
    return timegm(&end);
}

} // namespace

LeafCertificates::LeafCertificates(const LocalAuthority& authority, int capacity)
    : LeafCertificates(authority.key(), authority.certificate(), capacity)
{
}

LeafCertificates::LeafCertificates(EVP_PKEY* authorityKey, X509* authorityCertificate, int capacity)
    : m_authorityKey(OpenSsl::sharedKey(authorityKey)),
      m_authorityCertificate(OpenSsl::sharedCertificate(authorityCertificate)),
      m_capacity(std::max(1, capacity))
{
    ERR_clear_error();
    m_key.reset(EVP_EC_gen("P-256"));
    if (!m_key)
        throw TlsError::fromLibrary(QStringLiteral("The key of the leaf certificates could not "
                                                   "be made"),
                                    QStringLiteral("EVP_EC_gen"));
}

bool LeafCertificates::isUsableName(QByteArrayView name)
{
    if (name.isEmpty() || name.size() > 253)
        return false;
    bool onlyDigitsAndDots = true;
    qsizetype labelStart = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '.') {
            const qsizetype length = i - labelStart;
            if (length < 1 || length > 63 || name[labelStart] == '-' || name[i - 1] == '-')
                return false;
            labelStart = i + 1;
            continue;
        }
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-')
            return false;
        onlyDigitsAndDots = onlyDigitsAndDots && digit;
    }
    return !onlyDigitsAndDots;
}

QByteArray LeafCertificates::altNamesFor(const Names& names)
{
    if (isUsableName(names.serverName))
        return "DNS:" + names.serverName.toLower();
    QList<QByteArray> parts;
    const QByteArray local = addressText(names.localAddress);
    if (!local.isEmpty())
        parts.append("IP:" + local);
    const QByteArray remoteAddress = addressText(names.remoteHost);
    const QByteArray remoteName = names.remoteHost.toLatin1().toLower();
    if (!remoteAddress.isEmpty() && remoteAddress != local)
        parts.append("IP:" + remoteAddress);
    else if (isUsableName(remoteName))
        parts.append("DNS:" + remoteName);
    return parts.join(", ");
}

OpenSsl::Certificate LeafCertificates::forConnection(const Names& names)
{
    const QByteArray altNames = altNamesFor(names);
    if (altNames.isEmpty())
        throw TlsError(QStringLiteral("No name or address for a certificate: the client sent no "
                                      "usable name and the addresses cannot be used"),
                       0, QStringLiteral("forConnection"));

    QMutexLocker locker(&m_mutex);
    const auto found = m_byNames.find(altNames);
    if (found != m_byNames.end()) {
        m_recent.splice(m_recent.begin(), m_recent, found.value());
        return OpenSsl::sharedCertificate(m_recent.front().second.get());
    }
    // The first name is also the common name, for clients that still look there.
    const qsizetype firstEnd = altNames.indexOf(',');
    // The first name without its type ("DNS:" or "IP:").
    const QByteArray first = altNames.left(firstEnd < 0 ? altNames.size() : firstEnd);
    QByteArray commonName = first.mid(first.indexOf(':') + 1);
    if (commonName.size() > kLongestCommonName)
        commonName.clear();
    OpenSsl::Certificate made = make(altNames, commonName);
    m_recent.emplace_front(altNames, OpenSsl::sharedCertificate(made.get()));
    m_byNames.insert(altNames, m_recent.begin());
    while (int(m_recent.size()) > m_capacity) {
        m_byNames.remove(m_recent.back().first);
        m_recent.pop_back();
    }
    return made;
}

int LeafCertificates::cachedCount() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_recent.size());
}

OpenSsl::Certificate LeafCertificates::make(const QByteArray& altNames,
                                            const QByteArray& commonName)
{
    ERR_clear_error();
    OpenSsl::Certificate made(X509_new());
    X509* certificate = made.get();
    X509* issuer = m_authorityCertificate.get();
    const std::time_t now = std::time(nullptr);
    const std::time_t notAfter = std::min(now + kYear, endOf(issuer));
    const bool filled =
        certificate && X509_set_version(certificate, 2) &&
        CertificateFields::setRandomSerial(certificate) &&
        CertificateFields::setValidity(certificate, now - kDay, notAfter) &&
        (commonName.isEmpty() || CertificateFields::setCommonName(
                                     X509_get_subject_name(certificate), commonName.constData())) &&
        X509_set_issuer_name(certificate, X509_get_subject_name(issuer)) &&
        X509_set_pubkey(certificate, m_key.get()) &&
        CertificateFields::addExtension(certificate, issuer, NID_basic_constraints,
                                        "critical,CA:FALSE") &&
        CertificateFields::addExtension(certificate, issuer, NID_key_usage,
                                        "critical,digitalSignature") &&
        CertificateFields::addExtension(certificate, issuer, NID_ext_key_usage, "serverAuth") &&
        CertificateFields::addExtension(certificate, issuer, NID_subject_alt_name,
                                        altNames.constData()) &&
        CertificateFields::addExtension(certificate, issuer, NID_subject_key_identifier, "hash") &&
        CertificateFields::addExtension(certificate, issuer, NID_authority_key_identifier,
                                        "keyid:always") &&
        X509_sign(certificate, m_authorityKey.get(), EVP_sha256()) > 0;
    if (!filled)
        throw TlsError::fromLibrary(QStringLiteral("A leaf certificate could not be made"),
                                    QStringLiteral("X509_sign"));
    return made;
}
