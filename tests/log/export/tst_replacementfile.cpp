#include "ReplacementFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList beside(const QTemporaryDir& dir, const QString& name)
{
    return QDir(dir.path()).entryList({name + QStringLiteral(".*")}, QDir::Files);
}

} // namespace

// The new file is made beside its name, its owner's alone whatever the umask, and either takes the
// name or leaves nothing behind.
class TestReplacementFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { savedUmask_ = ::umask(022); }
    void cleanupTestCase() { ::umask(savedUmask_); }
    void madeBesideTheNameAndRenamedOverIt();
    void fileThatNeverTakesTheNameIsRemoved();
    void failedRenameKeepsTheFilePending();
    void folderThatDoesNotExistIsAnError();

private:
    mode_t savedUmask_ = 022;
};

void TestReplacementFile::madeBesideTheNameAndRenamedOverIt()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    ReplacementFile file;
    int error = 0;
    const int fd = file.create(QFile::encodeName(path), &error);
    QVERIFY(fd >= 0);
    QVERIFY(file.pending());
    const QStringList made = beside(dir, QStringLiteral("log.txt"));
    QCOMPARE(made.size(), 1);
    QCOMPARE(made.first().size(), QStringLiteral("log.txt.XXXXXX").size());
    struct stat st = {};
    QCOMPARE(::fstat(fd, &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    QCOMPARE(::write(fd, "new", 3), ssize_t(3));
    // The name keeps what it held until the file takes it.
    {
        QFile held(path);
        QVERIFY(held.open(QIODevice::ReadOnly));
        QCOMPARE(held.readAll(), QByteArray("earlier"));
    }
    QVERIFY(file.takeName(&error));
    QVERIFY(!file.pending());
    ::close(fd);
    QVERIFY(beside(dir, QStringLiteral("log.txt")).isEmpty());
    QFile named(path);
    QVERIFY(named.open(QIODevice::ReadOnly));
    QCOMPARE(named.readAll(), QByteArray("new"));
}

void TestReplacementFile::fileThatNeverTakesTheNameIsRemoved()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("capture.pcapng"));
    int error = 0;
    {
        ReplacementFile file;
        const int fd = file.create(QFile::encodeName(path), &error);
        QVERIFY(fd >= 0);
        ::close(fd);
        QCOMPARE(beside(dir, QStringLiteral("capture.pcapng")).size(), 1);
        // Made twice, the first is not left behind.
        const int again = file.create(QFile::encodeName(path), &error);
        QVERIFY(again >= 0);
        ::close(again);
        QCOMPARE(beside(dir, QStringLiteral("capture.pcapng")).size(), 1);
    }
    QVERIFY(beside(dir, QStringLiteral("capture.pcapng")).isEmpty());
    QVERIFY(!QFile::exists(path));

    ReplacementFile removed;
    const int fd = removed.create(QFile::encodeName(path), &error);
    QVERIFY(fd >= 0);
    ::close(fd);
    removed.remove();
    QVERIFY(!removed.pending());
    QVERIFY(beside(dir, QStringLiteral("capture.pcapng")).isEmpty());
}

void TestReplacementFile::failedRenameKeepsTheFilePending()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder that holds a file cannot be replaced by a file.
    const QString path = dir.filePath(QStringLiteral("saved"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("saved")));
    QFile inside(path + QStringLiteral("/keep"));
    QVERIFY(inside.open(QIODevice::WriteOnly));
    inside.close();
    ReplacementFile file;
    int error = 0;
    const int fd = file.create(QFile::encodeName(path), &error);
    QVERIFY(fd >= 0);
    ::close(fd);
    QVERIFY(!file.takeName(&error));
    QCOMPARE(error, EISDIR);
    QVERIFY(file.pending());
    QCOMPARE(beside(dir, QStringLiteral("saved")).size(), 1);
    file.remove();
    QVERIFY(beside(dir, QStringLiteral("saved")).isEmpty());
    QVERIFY(QFile::exists(path + QStringLiteral("/keep")));
}

void TestReplacementFile::folderThatDoesNotExistIsAnError()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ReplacementFile file;
    int error = 0;
    QCOMPARE(file.create(QFile::encodeName(dir.filePath(QStringLiteral("none/log.txt"))), &error),
             -1);
    QCOMPARE(error, ENOENT);
    QVERIFY(!file.pending());
}

QTEST_GUILESS_MAIN(TestReplacementFile)
#include "tst_replacementfile.moc"
