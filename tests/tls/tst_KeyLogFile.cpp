#include "FileMode.h"
#include "KeyLogFile.h"
#include "TlsError.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QString refusalOf(const QString& path)
{
    try {
        KeyLogFile file(path);
    } catch (const TlsError& error) {
        return error.reason();
    }
    return QString();
}

QByteArray contentsOf(const QString& path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("unreadable");
}

// Creates path with the given mode, whatever the umask, holding text.
bool makeFile(const QString& path, mode_t mode, const QByteArray& text)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT, mode);
    const bool written =
        descriptor >= 0 && ::write(descriptor, text.constData(), text.size()) == text.size();
    if (descriptor >= 0)
        ::close(descriptor);
    return written && chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

class tst_KeyLogFile : public QObject
{
    Q_OBJECT

private slots:
    void createdPrivate();
    void appendsToAPrivateFile();
    void widenedFileRefused_data();
    void widenedFileRefused();
    void foreignFileRefused();
    void symbolicLinkRefused();
    void notAFileRefused();
    void twoThreadsNeverInterleave();

private:
    QTemporaryDir m_folder;
};

void tst_KeyLogFile::createdPrivate()
{
    const QString path = m_folder.filePath(QStringLiteral("created.keys"));
    const mode_t oldMask = umask(0);
    KeyLogFile file(path);
    umask(oldMask);

    QVERIFY(file.append("CLIENT_RANDOM 00 11"));

    QCOMPARE(modeOf(path), mode_t(0600));
    QCOMPARE(contentsOf(path), QByteArray("CLIENT_RANDOM 00 11\n"));
    QCOMPARE(file.failedWrites(), 0);
}

void tst_KeyLogFile::appendsToAPrivateFile()
{
    const QString path = m_folder.filePath(QStringLiteral("kept.keys"));
    QVERIFY(makeFile(path, 0600, "CLIENT_RANDOM aa bb\n"));

    KeyLogFile file(path);
    QVERIFY(file.append("CLIENT_RANDOM cc dd"));

    QCOMPARE(contentsOf(path), QByteArray("CLIENT_RANDOM aa bb\nCLIENT_RANDOM cc dd\n"));
    QCOMPARE(modeOf(path), mode_t(0600));
}

void tst_KeyLogFile::widenedFileRefused_data()
{
    QTest::addColumn<int>("mode");

    QTest::newRow("0644, as browsers make it") << 0644;
    QTest::newRow("group readable") << 0640;
    QTest::newRow("others writable") << 0602;
}

void tst_KeyLogFile::widenedFileRefused()
{
    QFETCH(int, mode);
    const QString path = m_folder.filePath(QStringLiteral("widened%1.keys").arg(mode, 0, 8));
    QVERIFY(makeFile(path, mode_t(mode), "CLIENT_RANDOM aa bb\n"));

    const QString refusal = refusalOf(path);

    QVERIFY2(refusal.contains(path) &&
                 refusal.contains(QStringLiteral("readable or writable by its group or others")),
             qPrintable(refusal));
    QCOMPARE(modeOf(path), mode_t(mode));
    QCOMPARE(contentsOf(path), QByteArray("CLIENT_RANDOM aa bb\n"));
}

void tst_KeyLogFile::foreignFileRefused()
{
    if (geteuid() != 0)
        QSKIP("Giving a file to another user needs root; the check is the same owner test.");
    const QString path = m_folder.filePath(QStringLiteral("foreign.keys"));
    QVERIFY(makeFile(path, 0600, QByteArray()));
    QCOMPARE(chown(QFile::encodeName(path).constData(), 65534, 65534), 0);

    const QString refusal = refusalOf(path);

    QVERIFY2(refusal.contains(QStringLiteral("owned by another user")), qPrintable(refusal));
}

void tst_KeyLogFile::symbolicLinkRefused()
{
    const QString target = m_folder.filePath(QStringLiteral("target.keys"));
    const QString path = m_folder.filePath(QStringLiteral("link.keys"));
    QVERIFY(makeFile(target, 0600, QByteArray()));
    QCOMPARE(symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()),
             0);

    const QString refusal = refusalOf(path);

    QVERIFY2(refusal.contains(QStringLiteral("symbolic link")), qPrintable(refusal));
    QCOMPARE(contentsOf(target), QByteArray());
}

void tst_KeyLogFile::notAFileRefused()
{
    const QString refusal = refusalOf(m_folder.path());

    QVERIFY2(!refusal.isEmpty(), "a folder was taken for a key log");
}

void tst_KeyLogFile::twoThreadsNeverInterleave()
{
    const QString path = m_folder.filePath(QStringLiteral("threads.keys"));
    constexpr int kLines = 20000;
    {
        KeyLogFile file(path);
        const auto writer = [&file](char label) {
            const QByteArray line =
                "CLIENT_RANDOM " + QByteArray(64, label) + ' ' + QByteArray(96, label);
            for (int i = 0; i < kLines; ++i)
                file.append(line);
        };
        std::thread first(writer, 'a');
        std::thread second(writer, 'b');
        first.join();
        second.join();
        QCOMPARE(file.failedWrites(), 0);
    }

    const QList<QByteArray> lines = contentsOf(path).split('\n');
    QCOMPARE(lines.size(), 2 * kLines + 1);
    QVERIFY(lines.last().isEmpty());
    int counts[2] = {0, 0};
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const char label = lines[i].size() > 14 ? lines[i].at(14) : '?';
        const QByteArray whole =
            "CLIENT_RANDOM " + QByteArray(64, label) + ' ' + QByteArray(96, label);
        QVERIFY2(lines[i] == whole && (label == 'a' || label == 'b'),
                 qPrintable(QStringLiteral("line %1 is broken").arg(i)));
        ++counts[label == 'a' ? 0 : 1];
    }
    QCOMPARE(counts[0], kLines);
    QCOMPARE(counts[1], kLines);
}

QTEST_GUILESS_MAIN(tst_KeyLogFile)
#include "tst_KeyLogFile.moc"
