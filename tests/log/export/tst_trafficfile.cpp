#include "FileChecks.h"
#include "TrafficFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace FileChecks;

bool writeAll(int fd, const QByteArray& bytes)
{
    return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

} // namespace

// A file that holds traffic is its owner's alone from the moment it exists, keeps the mode of the
// file it replaces, never writes through a symbolic link at its name, and leaves an earlier file
// as it was until it takes the name. The umask is the common 022 throughout, which would give a
// file made the ordinary way mode 0644.
class TestTrafficFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void newFileIsTheOwnersAlone();
    void replacedFileKeepsItsMode();
    void replacedFileIsNeverWidened();
    void earlierFileStaysUntilTheNameIsTaken();
    void symbolicLinkIsRefused_data();
    void symbolicLinkIsRefused();
    void linkPutThereLaterIsReplacedNotFollowed();
    void folderIsRefused();
    void pipeIsWrittenInPlace();
    void descriptorNameIsWrittenInPlace();
    void saveNeverWritesInPlace();

private:
    QStringList entries() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::System); }

    QTemporaryDir dir_;
    mode_t savedUmask_ = 0;
};

void TestTrafficFile::initTestCase()
{
    QVERIFY(dir_.isValid());
    savedUmask_ = ::umask(022);
}

void TestTrafficFile::cleanupTestCase()
{
    ::umask(savedUmask_);
}

void TestTrafficFile::newFileIsTheOwnersAlone()
{
    const QString path = dir_.filePath(QStringLiteral("new.txt"));
    TrafficFile file(path);
    QVERIFY2(file.create(TrafficFile::Placement::Replace), qPrintable(file.error()));
    QVERIFY(!file.inPlace());
    // Already while it is being written, under its temporary name.
    const QStringList temporary = QDir(dir_.path()).entryList({QStringLiteral("new.txt.*")});
    QCOMPARE(temporary.size(), 1);
    QCOMPARE(modeOf(dir_.filePath(temporary.first())), mode_t(0600));
    QVERIFY(writeAll(file.handle(), "secret"));
    QVERIFY(file.sync());
    QVERIFY(file.close());
    QVERIFY(file.takeName());
    QCOMPARE(modeOf(path), mode_t(0600));
    QCOMPARE(contents(path), QByteArray("secret"));
    QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral("new.txt*")}),
             QStringList{QStringLiteral("new.txt")});
}

void TestTrafficFile::replacedFileKeepsItsMode()
{
    const QString path = dir_.filePath(QStringLiteral("shared.txt"));
    writeFile(path, "earlier", 0640);
    TrafficFile file(path);
    QVERIFY2(file.create(TrafficFile::Placement::Replace), qPrintable(file.error()));
    QVERIFY(writeAll(file.handle(), "later"));
    QVERIFY(file.takeName());
    QVERIFY(file.close());
    QCOMPARE(modeOf(path), mode_t(0640));
    QCOMPARE(contents(path), QByteArray("later"));
}

void TestTrafficFile::replacedFileIsNeverWidened()
{
    const QString path = dir_.filePath(QStringLiteral("narrow.txt"));
    writeFile(path, "earlier", 0400);
    TrafficFile file(path);
    QVERIFY2(file.create(TrafficFile::Placement::Replace), qPrintable(file.error()));
    QVERIFY(writeAll(file.handle(), "later"));
    QVERIFY(file.close());
    QVERIFY(file.takeName());
    QCOMPARE(modeOf(path), mode_t(0400));
}

void TestTrafficFile::earlierFileStaysUntilTheNameIsTaken()
{
    const QString path = dir_.filePath(QStringLiteral("kept.txt"));
    writeFile(path, "earlier", 0600);
    {
        TrafficFile file(path);
        QVERIFY2(file.create(TrafficFile::Placement::Replace), qPrintable(file.error()));
        QVERIFY(writeAll(file.handle(), "half of a later file"));
        QCOMPARE(contents(path), QByteArray("earlier"));
    }
    QCOMPARE(contents(path), QByteArray("earlier"));
    QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral("kept.txt*")}),
             QStringList{QStringLiteral("kept.txt")});
}

void TestTrafficFile::symbolicLinkIsRefused_data()
{
    QTest::addColumn<int>("placement");
    QTest::addColumn<bool>("dangling");
    QTest::newRow("save, to a file") << int(TrafficFile::Placement::Replace) << false;
    QTest::newRow("save, dangling") << int(TrafficFile::Placement::Replace) << true;
    QTest::newRow("capture, to a file") << int(TrafficFile::Placement::ReplaceOrInPlace) << false;
    QTest::newRow("capture, dangling") << int(TrafficFile::Placement::ReplaceOrInPlace) << true;
}

void TestTrafficFile::symbolicLinkIsRefused()
{
    QFETCH(int, placement);
    QFETCH(bool, dangling);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
    const QString target = dir_.filePath(tag + QStringLiteral("-target"));
    const QString link = dir_.filePath(tag + QStringLiteral("-link"));
    if (!dangling)
        writeFile(target, "someone else's", 0644);
    QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
             0);
    const QStringList before = entries();

    TrafficFile file(link);
    QVERIFY(!file.create(TrafficFile::Placement(placement)));
    QVERIFY2(file.error().contains(QStringLiteral("symbolic link")), qPrintable(file.error()));
    QCOMPARE(file.handle(), -1);
    QVERIFY(isLink(link));
    QCOMPARE(QFile::exists(target), !dangling);
    if (!dangling) {
        QCOMPARE(contents(target), QByteArray("someone else's"));
        QCOMPARE(modeOf(target), mode_t(0644));
    }
    QCOMPARE(entries(), before);
}

// A link that appears at the name while the file is written is replaced by the rename, and what
// it points at is never touched.
void TestTrafficFile::linkPutThereLaterIsReplacedNotFollowed()
{
    const QString path = dir_.filePath(QStringLiteral("raced.txt"));
    const QString target = dir_.filePath(QStringLiteral("raced-target"));
    writeFile(target, "someone else's", 0644);
    TrafficFile file(path);
    QVERIFY2(file.create(TrafficFile::Placement::Replace), qPrintable(file.error()));
    QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()),
             0);
    QVERIFY(writeAll(file.handle(), "secret"));
    QVERIFY(file.close());
    QVERIFY(file.takeName());
    QVERIFY(!isLink(path));
    QCOMPARE(contents(path), QByteArray("secret"));
    QCOMPARE(modeOf(path), mode_t(0600));
    QCOMPARE(contents(target), QByteArray("someone else's"));
}

void TestTrafficFile::folderIsRefused()
{
    QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("folder")));
    TrafficFile file(dir_.filePath(QStringLiteral("folder")));
    QVERIFY(!file.create(TrafficFile::Placement::ReplaceOrInPlace));
    QVERIFY2(file.error().contains(QStringLiteral("folder")), qPrintable(file.error()));
}

void TestTrafficFile::pipeIsWrittenInPlace()
{
    const QString path = dir_.filePath(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // A reader first, so that the open for writing does not wait for one.
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    {
        TrafficFile file(path);
        QVERIFY2(file.create(TrafficFile::Placement::ReplaceOrInPlace), qPrintable(file.error()));
        QVERIFY(file.inPlace());
        QVERIFY(writeAll(file.handle(), "packets"));
        QVERIFY(file.sync());
        QVERIFY(file.takeName());
    }
    char got[16] = {};
    QCOMPARE(::read(reader, got, sizeof got), ssize_t(7));
    QCOMPARE(QByteArray(got), QByteArray("packets"));
    ::close(reader);
    struct stat status = {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &status), 0);
    QVERIFY(S_ISFIFO(status.st_mode));
    ::unlink(QFile::encodeName(path).constData());
}

// The system's name for one of the process's own descriptors is a link, and the one link that is
// followed: it is how a capture goes to whatever reads the program's output.
void TestTrafficFile::descriptorNameIsWrittenInPlace()
{
    int ends[2] = {-1, -1};
    QCOMPARE(::pipe(ends), 0);
    {
        TrafficFile file(QStringLiteral("/dev/fd/%1").arg(ends[1]));
        QVERIFY2(file.create(TrafficFile::Placement::ReplaceOrInPlace), qPrintable(file.error()));
        QVERIFY(file.inPlace());
        QVERIFY(writeAll(file.handle(), "packets"));
    }
    ::close(ends[1]);
    char got[16] = {};
    QCOMPARE(::read(ends[0], got, sizeof got), ssize_t(7));
    QCOMPARE(QByteArray(got), QByteArray("packets"));
    ::close(ends[0]);
}

// Save and Export always make a file of their own, so a name that is a pipe is replaced by one.
void TestTrafficFile::saveNeverWritesInPlace()
{
    const QString path = dir_.filePath(QStringLiteral("was-a-pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0666), 0);
    TrafficFile file(path);
    QVERIFY2(file.create(TrafficFile::Placement::Replace), qPrintable(file.error()));
    QVERIFY(!file.inPlace());
    QVERIFY(writeAll(file.handle(), "saved"));
    QVERIFY(file.close());
    QVERIFY(file.takeName());
    QCOMPARE(modeOf(path), mode_t(0600));
    QCOMPARE(contents(path), QByteArray("saved"));
}

QTEST_GUILESS_MAIN(TestTrafficFile)
#include "tst_trafficfile.moc"
