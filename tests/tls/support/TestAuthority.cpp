#include "TestAuthority.h"

#include "AuthorityFolder.h"
#include "CertificateFields.h"
#include "TlsError.h"

#include <QFile>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

bool TestAuthority::make()
{
    if (!m_folder.isValid())
        return false;
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_folder.filePath(QStringLiteral("data"))));
    try {
        m_authority = std::make_unique<LocalAuthority>(
            LocalAuthority::openOrCreate(AuthorityFolder::fromEnvironment()));
        m_authorityFile = m_folder.filePath(QStringLiteral("authority.crt"));
        m_authority->exportCertificate(m_authorityFile);
        m_leaves = std::make_unique<LeafCertificates>(*m_authority);
        const OpenSsl::Certificate leaf = m_leaves->forConnection(
            {QByteArray(), QStringLiteral("127.0.0.1"), QStringLiteral("localhost")});
        m_leafFile = m_folder.filePath(QStringLiteral("leaf.pem"));
        return writePem(m_leafFile, leaf.get(), m_leaves->key());
    } catch (const TlsError&) {
        return false;
    }
}

TlsPipeContext TestAuthority::serverContext(KeyLogFile* keyLog) const
{
    TlsPipeContext::Settings settings;
    settings.certificateFile = m_leafFile;
    settings.keyLog = keyLog;
    return TlsPipeContext::forServer(settings);
}

TlsPipeContext TestAuthority::clientContext(bool acceptAny) const
{
    TlsPipeContext::Settings settings;
    settings.acceptAnyCertificate = acceptAny;
    settings.useSystemTrustStore = false;
    settings.extraTrustedCaFile = m_authorityFile;
    return TlsPipeContext::forClient(settings);
}

OpenSsl::Certificate TestAuthority::certificateFor(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                                                   std::time_t notBefore, std::time_t notAfter)
{
    OpenSsl::Certificate made(X509_new());
    X509* certificate = made.get();
    X509* signer = issuer ? issuer : certificate;
    X509_set_version(certificate, 2);
    CertificateFields::setRandomSerial(certificate);
    CertificateFields::setValidity(certificate, notBefore, notAfter);
    CertificateFields::setCommonName(X509_get_subject_name(certificate), "localhost");
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));
    X509_set_pubkey(certificate, key);
    CertificateFields::addExtension(certificate, signer, NID_subject_alt_name, "DNS:localhost");
    X509_sign(certificate, issuerKey, EVP_sha256());
    return made;
}

bool TestAuthority::writePem(const QString& path, X509* certificate, EVP_PKEY* key)
{
    BIO* file = BIO_new_file(QFile::encodeName(path).constData(), "w");
    const bool written =
        file && PEM_write_bio_X509(file, certificate) == 1 &&
        (!key || PEM_write_bio_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1);
    BIO_free(file);
    return written;
}
