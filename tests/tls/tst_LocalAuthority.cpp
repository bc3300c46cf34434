#include "AuthorityFolder.h"
#include "FileMode.h"
#include "LocalAuthority.h"
#include "TlsError.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray derOf(X509* certificate)
{
    unsigned char* bytes = nullptr;
    const int size = i2d_X509(certificate, &bytes);
    QByteArray der(reinterpret_cast<const char*>(bytes), size);
    OPENSSL_free(bytes);
    return der;
}

// The message of the TlsError that opening the authority in folder throws; empty if none.
QString refusalOf(const QString& folder)
{
    try {
        LocalAuthority::openOrCreate(folder);
    } catch (const TlsError& error) {
        return error.reason();
    }
    return QString();
}

// Waits for the child at most ten seconds and says whether it ended with status 0.
bool childSucceeded(pid_t child)
{
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended < 0)
            return false;
        usleep(10 * 1000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return false;
}

} // namespace

class tst_LocalAuthority : public QObject
{
    Q_OBJECT

private slots:
    void folderChoice();
    void madeWithItsModes();
    void keptAndReadAgain();
    void replaced();
    void exported();
    void widenedKeyRefused();
    void foreignKeyRefused();
    void linkedKeyRefused();
    void foreignFolderRefused();
    void twoProcessesEndWithOne();
};

void tst_LocalAuthority::folderChoice()
{
    QCOMPARE(AuthorityFolder::choose(QStringLiteral("/data/me"), QStringLiteral("/home/me")),
             QStringLiteral("/data/me/trafficlens"));
    QCOMPARE(AuthorityFolder::choose(QString(), QStringLiteral("/home/me")),
             QStringLiteral("/home/me/.local/share/trafficlens"));
    // A relative data folder is ignored, as the base directory rules say.
    QCOMPARE(AuthorityFolder::choose(QStringLiteral("data"), QStringLiteral("/home/me")),
             QStringLiteral("/home/me/.local/share/trafficlens"));
    QCOMPARE(AuthorityFolder::choose(QString(), QString()), QString());
}

void tst_LocalAuthority::madeWithItsModes()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString data = temporary.filePath(QStringLiteral("data"));
    const QString folder = AuthorityFolder::choose(data, QString());

    const LocalAuthority authority = LocalAuthority::openOrCreate(folder);

    QCOMPARE(modeOf(data), mode_t(0700));
    QCOMPARE(modeOf(folder), mode_t(0700));
    QCOMPARE(authority.file(), folder + QStringLiteral("/authority.pem"));
    QCOMPARE(modeOf(authority.file()), mode_t(0600));
    QCOMPARE(EVP_PKEY_get_base_id(authority.key()), EVP_PKEY_EC);
    char group[64] = {};
    QVERIFY(EVP_PKEY_get_group_name(authority.key(), group, sizeof group, nullptr));
    QCOMPARE(QByteArray(group), QByteArray("prime256v1"));
    QCOMPARE(X509_check_ca(authority.certificate()), 1);
    const std::time_t now = std::time(nullptr);
    QVERIFY(authority.notAfter() > now + 364 * 24 * 3600);
    QVERIFY(authority.notAfter() <= now + 365 * 24 * 3600 + 60);
    // Only the kept file remains: the file it was written to first is gone.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("authority.pem")});
}

void tst_LocalAuthority::keptAndReadAgain()
{
    QTemporaryDir folder;
    const LocalAuthority made = LocalAuthority::openOrCreate(folder.path());
    const LocalAuthority read = LocalAuthority::openOrCreate(folder.path());

    QCOMPARE(derOf(read.certificate()), derOf(made.certificate()));
    QCOMPARE(EVP_PKEY_eq(read.key(), made.key()), 1);
    QCOMPARE(modeOf(read.file()), mode_t(0600));
}

void tst_LocalAuthority::replaced()
{
    QTemporaryDir folder;
    const LocalAuthority old = LocalAuthority::openOrCreate(folder.path());
    const LocalAuthority replacement = LocalAuthority::replace(folder.path());
    const LocalAuthority read = LocalAuthority::openOrCreate(folder.path());

    QVERIFY(derOf(replacement.certificate()) != derOf(old.certificate()));
    QCOMPARE(derOf(read.certificate()), derOf(replacement.certificate()));
    QCOMPARE(modeOf(read.file()), mode_t(0600));
}

void tst_LocalAuthority::exported()
{
    QTemporaryDir folder;
    const LocalAuthority authority = LocalAuthority::openOrCreate(folder.path());
    const QString file = folder.filePath(QStringLiteral("exported.pem"));
    QFile old(file);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older file, longer than nothing");
    old.close();

    authority.exportCertificate(file);

    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray pem = in.readAll();
    QVERIFY(pem.startsWith("-----BEGIN CERTIFICATE-----"));
    QVERIFY(!pem.contains("PRIVATE KEY"));
    BIO* memory = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    X509* certificate = PEM_read_bio_X509(memory, nullptr, nullptr, nullptr);
    BIO_free(memory);
    QVERIFY(certificate);
    QCOMPARE(derOf(certificate), derOf(authority.certificate()));
    X509_free(certificate);

    QVERIFY_THROWS_EXCEPTION(
        TlsError, authority.exportCertificate(folder.filePath(QStringLiteral("none/there.pem"))));
}

void tst_LocalAuthority::widenedKeyRefused()
{
    QTemporaryDir folder;
    const QString file = LocalAuthority::openOrCreate(folder.path()).file();
    QCOMPARE(chmod(QFile::encodeName(file).constData(), 0640), 0);

    const QString refusal = refusalOf(folder.path());

    QVERIFY2(refusal.contains(QStringLiteral("readable or writable by its group or others")) &&
                 refusal.contains(file),
             qPrintable(refusal));
    // Never narrowed behind the user's back, nor replaced.
    QCOMPARE(modeOf(file), mode_t(0640));
}

void tst_LocalAuthority::foreignKeyRefused()
{
    if (geteuid() != 0)
        QSKIP("Giving a file to another user needs root; the check is the same owner test.");
    QTemporaryDir folder;
    const QString file = LocalAuthority::openOrCreate(folder.path()).file();
    QCOMPARE(chown(QFile::encodeName(file).constData(), 65534, 65534), 0);

    const QString refusal = refusalOf(folder.path());

    QVERIFY2(refusal.contains(QStringLiteral("owned by another user")), qPrintable(refusal));
}

void tst_LocalAuthority::linkedKeyRefused()
{
    QTemporaryDir kept;
    QTemporaryDir folder;
    const QString real = LocalAuthority::openOrCreate(kept.path()).file();
    QCOMPARE(symlink(QFile::encodeName(real).constData(),
                     QFile::encodeName(LocalAuthority::fileIn(folder.path())).constData()),
             0);

    const QString refusal = refusalOf(folder.path());

    QVERIFY2(refusal.contains(QStringLiteral("symbolic link")), qPrintable(refusal));
}

void tst_LocalAuthority::foreignFolderRefused()
{
    QTemporaryDir folder;
    QCOMPARE(chmod(QFile::encodeName(folder.path()).constData(), 0777), 0);

    const QString refusal = refusalOf(folder.path());

    QVERIFY2(refusal.contains(QStringLiteral("may write to it")), qPrintable(refusal));
    QVERIFY(!QFile::exists(LocalAuthority::fileIn(folder.path())));
}

void tst_LocalAuthority::twoProcessesEndWithOne()
{
    for (int round = 0; round < 8; ++round) {
        QTemporaryDir temporary;
        const QString folder = temporary.filePath(QStringLiteral("trafficlens"));
        int start[2];
        QCOMPARE(pipe(start), 0);
        pid_t children[2];
        for (int i = 0; i < 2; ++i) {
            children[i] = fork();
            QVERIFY(children[i] >= 0);
            if (children[i] == 0) {
                // Both wait for the same byte, so that they look for the authority at once.
                ::close(start[1]);
                char go = 0;
                if (::read(start[0], &go, 1) != 0)
                    _exit(3);
                int status = 0;
                try {
                    const LocalAuthority authority = LocalAuthority::openOrCreate(folder);
                    const QByteArray der = derOf(authority.certificate());
                    QFile out(temporary.filePath(QStringLiteral("child%1.der").arg(i)));
                    status = out.open(QIODevice::WriteOnly) && out.write(der) == der.size() ? 0 : 2;
                    out.close();
                } catch (const TlsError&) {
                    status = 1;
                }
                _exit(status);
            }
        }
        ::close(start[0]);
        ::close(start[1]);
        QVERIFY(childSucceeded(children[0]));
        QVERIFY(childSucceeded(children[1]));

        const QByteArray kept = derOf(LocalAuthority::openOrCreate(folder).certificate());
        for (int i = 0; i < 2; ++i) {
            QFile in(temporary.filePath(QStringLiteral("child%1.der").arg(i)));
            QVERIFY(in.open(QIODevice::ReadOnly));
            QCOMPARE(in.readAll(), kept);
        }
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("authority.pem")});
    }
}

QTEST_GUILESS_MAIN(tst_LocalAuthority)
#include "tst_LocalAuthority.moc"
