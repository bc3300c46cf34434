#include "LocalAuthority.h"
#include "SystemErrorText.h"

#include "CertificateFields.h"
#include "PrivateFile.h"
#include "TlsError.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::time_t kDay = 24 * 3600;
constexpr std::time_t kYear = 365 * kDay;
// A kept authority file is a key and a certificate; anything far larger is not one of ours.
constexpr qsizetype kLargestFile = 64 * 1024;

QString systemError()
{
    return SystemErrorText::ofErrno(errno);
}

[[noreturn]] void refuse(const QString& reason, const char* failedCall)
{
    throw TlsError(reason, 0, QString::fromLatin1(failedCall));
}

// Makes folder and the missing folders above it with mode 0700, then refuses it when another user
// owns it or may write to it (and so could put a file of theirs in place of the authority).
void prepareFolder(const QString& folder)
{
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(path);
        if (mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            refuse(
                QStringLiteral("The folder %1 could not be created: %2").arg(path, systemError()),
                "mkdir");
    }
    struct stat status = {};
    if (stat(QFile::encodeName(clean).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        refuse(QStringLiteral("The local authority's folder %1 is not a folder").arg(clean),
               "stat");
    if (status.st_uid != geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)))
        refuse(QStringLiteral("The local authority's folder %1 is refused: another user owns it "
                              "or may write to it")
                   .arg(clean),
               "stat");
}

OpenSsl::Certificate makeCertificate(EVP_PKEY* key)
{
    OpenSsl::Certificate made(X509_new());
    X509* certificate = made.get();
    const std::time_t now = std::time(nullptr);
    X509_NAME* name = certificate ? X509_get_subject_name(certificate) : nullptr;
    const bool filled =
        certificate && X509_set_version(certificate, 2) &&
        CertificateFields::setRandomSerial(certificate) &&
        CertificateFields::setValidity(certificate, now - kDay, now + kYear) &&
        CertificateFields::setCommonName(name, "Trafficlens local authority") &&
        X509_set_issuer_name(certificate, name) && X509_set_pubkey(certificate, key) &&
        CertificateFields::addExtension(certificate, certificate, NID_basic_constraints,
                                        "critical,CA:TRUE,pathlen:0") &&
        CertificateFields::addExtension(certificate, certificate, NID_key_usage,
                                        "critical,keyCertSign,cRLSign") &&
        CertificateFields::addExtension(certificate, certificate, NID_subject_key_identifier,
                                        "hash") &&
        X509_sign(certificate, key, EVP_sha256()) > 0;
    if (!filled)
        throw TlsError::fromLibrary(QStringLiteral("The local authority could not be made"),
                                    QStringLiteral("X509_sign"));
    return made;
}

QByteArray pemOf(EVP_PKEY* key, X509* certificate)
{
    BIO* memory = BIO_new(BIO_s_mem());
    const bool written =
        memory &&
        PEM_write_bio_PrivateKey(memory, key, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
        PEM_write_bio_X509(memory, certificate) == 1;
    QByteArray pem;
    if (written) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(memory, &data);
        pem = QByteArray(data, size);
    }
    BIO_free(memory);
    if (!written)
        throw TlsError::fromLibrary(QStringLiteral("The local authority could not be written"),
                                    QStringLiteral("PEM_write_bio_PrivateKey"));
    return pem;
}

bool writeAll(int descriptor, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(descriptor, bytes.constData() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// Writes pem to a new file of its own in folder, created with O_EXCL and mode 0600, and synced;
// returns its name.
QByteArray writeNewFile(const QString& folder, const QByteArray& pem)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray name = QFile::encodeName(
            folder + QStringLiteral("/.authority-%1.pem")
                         .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')));
        const int descriptor =
            ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0 && errno == EEXIST)
            continue;
        if (descriptor < 0)
            refuse(QStringLiteral("The local authority could not be written in %1: %2")
                       .arg(folder, systemError()),
                   "open");
        const bool written = writeAll(descriptor, pem) && fsync(descriptor) == 0;
        const QString failure = systemError();
        ::close(descriptor);
        if (!written) {
            ::unlink(name.constData());
            refuse(QStringLiteral("The local authority could not be written in %1: %2")
                       .arg(folder, failure),
                   "write");
        }
        return name;
    }
    refuse(QStringLiteral("The local authority could not be written in %1").arg(folder), "open");
}

} // namespace

LocalAuthority::LocalAuthority(OpenSsl::Key key, OpenSsl::Certificate certificate, QString file)
    : m_key(std::move(key)), m_certificate(std::move(certificate)), m_file(std::move(file))
{
}

QString LocalAuthority::fileIn(const QString& folder)
{
    return QDir::cleanPath(folder + QStringLiteral("/authority.pem"));
}

std::time_t LocalAuthority::notAfter() const
{
    struct tm end = {};
    ASN1_TIME_to_tm(X509_get0_notAfter(m_certificate.get()), &end);
    return timegm(&end);
}

namespace {

// Reads and checks the kept authority; an empty key when there is none yet.
std::pair<OpenSsl::Key, OpenSsl::Certificate> readKept(const QString& file)
{
    const int descriptor =
        ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0 && errno == ENOENT)
        return {};
    if (descriptor < 0)
        refuse(QStringLiteral("The local authority %1 is refused: %2")
                   .arg(file, PrivateFile::openFailure(errno)),
               "open");
    const QString refusal = PrivateFile::refusal(descriptor);
    QByteArray pem;
    bool tooLarge = false;
    if (refusal.isEmpty()) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            tooLarge = pem.size() + got > kLargestFile;
            if (tooLarge)
                break;
            pem.append(buffer, got);
        }
    }
    ::close(descriptor);
    if (!refusal.isEmpty())
        refuse(QStringLiteral("The local authority %1 is refused: %2").arg(file, refusal), "fstat");

    ERR_clear_error();
    BIO* memory = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    OpenSsl::Key key(PEM_read_bio_PrivateKey(memory, nullptr, nullptr, nullptr));
    OpenSsl::Certificate certificate(PEM_read_bio_X509(memory, nullptr, nullptr, nullptr));
    BIO_free(memory);
    if (tooLarge || !key || !certificate ||
        X509_check_private_key(certificate.get(), key.get()) != 1)
        throw TlsError::fromLibrary(
            QStringLiteral("The local authority %1 could not be read; replace it with a new one")
                .arg(file),
            QStringLiteral("PEM_read_bio_PrivateKey"));
    if (X509_cmp_current_time(X509_get0_notAfter(certificate.get())) <= 0)
        refuse(QStringLiteral("The local authority %1 has expired; replace it with a new one")
                   .arg(file),
               "X509_cmp_current_time");
    return {std::move(key), std::move(certificate)};
}

std::pair<OpenSsl::Key, OpenSsl::Certificate> makeAuthority()
{
    ERR_clear_error();
    OpenSsl::Key key(EVP_EC_gen("P-256"));
    if (!key)
        throw TlsError::fromLibrary(QStringLiteral("The local authority's key could not be made"),
                                    QStringLiteral("EVP_EC_gen"));
    OpenSsl::Certificate certificate = makeCertificate(key.get());
    return {std::move(key), std::move(certificate)};
}

} // namespace

LocalAuthority LocalAuthority::openOrCreate(const QString& folder)
{
    prepareFolder(folder);
    const QString file = fileIn(folder);
    auto kept = readKept(file);
    if (kept.first)
        return LocalAuthority(std::move(kept.first), std::move(kept.second), file);

    auto made = makeAuthority();
    const QByteArray written = writeNewFile(folder, pemOf(made.first.get(), made.second.get()));
    const int linked = ::link(written.constData(), QFile::encodeName(file).constData());
    const int linkError = errno;
    ::unlink(written.constData());
    if (linked == 0)
        return LocalAuthority(std::move(made.first), std::move(made.second), file);
    if (linkError != EEXIST)
        refuse(QStringLiteral("The local authority %1 could not be made: %2")
                   .arg(file, SystemErrorText::ofErrno(linkError)),
               "link");
    // Another program made one at the same time: theirs is the one kept.
    kept = readKept(file);
    if (!kept.first)
        refuse(QStringLiteral("The local authority %1 could not be made").arg(file), "link");
    return LocalAuthority(std::move(kept.first), std::move(kept.second), file);
}

LocalAuthority LocalAuthority::replace(const QString& folder)
{
    prepareFolder(folder);
    const QString file = fileIn(folder);
    auto made = makeAuthority();
    const QByteArray written = writeNewFile(folder, pemOf(made.first.get(), made.second.get()));
    if (::rename(written.constData(), QFile::encodeName(file).constData()) != 0) {
        const QString failure = systemError();
        ::unlink(written.constData());
        refuse(
            QStringLiteral("The local authority %1 could not be replaced: %2").arg(file, failure),
            "rename");
    }
    return LocalAuthority(std::move(made.first), std::move(made.second), file);
}

void LocalAuthority::exportCertificate(const QString& file) const
{
    BIO* memory = BIO_new(BIO_s_mem());
    QByteArray pem;
    if (memory && PEM_write_bio_X509(memory, m_certificate.get()) == 1) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(memory, &data);
        pem = QByteArray(data, size);
    }
    BIO_free(memory);
    QSaveFile out(file);
    if (pem.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(pem) != pem.size() ||
        !out.commit())
        refuse(QStringLiteral("The local authority's certificate could not be written to %1: %2")
                   .arg(file, out.errorString()),
               "write");
}
