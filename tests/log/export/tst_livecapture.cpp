#include "EntryOrigin.h"
#include "FileSizeLimit.h"
#include "LiveCapture.h"
#include "PairBook.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether Bytes is a sequence of whole pcapng blocks: each block's length, repeated at its end,
// leads exactly to the next block and the last one to the end.
bool wholeBlocks(const QByteArray& bytes, int* count)
{
    qsizetype at = 0;
    *count = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 12)
            return false;
        const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        if (length < 12 || length % 4 != 0 || length > quint32(bytes.size() - at))
            return false;
        if (qFromLittleEndian<quint32>(bytes.constData() + at + length - 4) != length)
            return false;
        at += length;
        ++*count;
    }
    return true;
}

QStringList leftovers(const QTemporaryDir& dir)
{
    return QDir(dir.path())
        .entryList({QStringLiteral("*.XXXXXX"), QStringLiteral("*.pcapng.*")}, QDir::Files);
}

} // namespace

// The live capture never destroys an earlier capture it cannot replace, and a disk that fills
// during the run leaves a file that a packet analyser reads to its end.
class TestLiveCapture : public QObject
{
    Q_OBJECT

private slots:
    void startThatCannotWriteKeepsTheEarlierFile();
    void startReplacesTheEarlierFile();
    void fullDiskLeavesWholeBlocks();

private:
    QTemporaryDir dir_;
    PairBook pairs_;
};

void TestLiveCapture::startThatCannotWriteKeepsTheEarlierFile()
{
    const QString path = dir_.filePath(QStringLiteral("earlier.pcapng"));
    const QByteArray earlier(4096, 'e');
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    LiveCapture capture(pairs_);
    bool opened = true;
    {
        // Smaller than the capture's header, so that the start fails.
        const FileSizeLimit limit(16);
        QVERIFY(limit.ok());
        opened = capture.open(path);
    }
    QVERIFY(!opened);
    QVERIFY2(capture.error().contains(path), qPrintable(capture.error()));
    QCOMPARE(contents(path), earlier);
    QCOMPARE(leftovers(dir_), QStringList());
}

void TestLiveCapture::startReplacesTheEarlierFile()
{
    const QString path = dir_.filePath(QStringLiteral("replaced.pcapng"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100000, 'e'));
    }
    {
        LiveCapture capture(pairs_);
        QVERIFY2(capture.open(path), qPrintable(capture.error()));
        capture.entry(EntryOrigin{1, StreamDirection::Upstream}, 1000, "hello");
        capture.flush();
        QCOMPARE(capture.path(), path);
    }
    const QByteArray bytes = contents(path);
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData()), quint32(0x0A0D0D0A));
    int blocks = 0;
    QVERIFY(wholeBlocks(bytes, &blocks));
    QVERIFY(blocks >= 3);
    QCOMPARE(leftovers(dir_), QStringList());
}

void TestLiveCapture::fullDiskLeavesWholeBlocks()
{
    const QString path = dir_.filePath(QStringLiteral("full.pcapng"));
    LiveCapture capture(pairs_);
    QVERIFY2(capture.open(path), qPrintable(capture.error()));
    {
        // Room for some packets, and a limit that falls inside one of them.
        const FileSizeLimit limit(300 * 1000 + 7);
        QVERIFY(limit.ok());
        const QByteArray chunk(64 * 1024 + 3, 'd');
        const QDeadlineTimer deadline(10000);
        for (qint64 time = 1; !capture.stopped() && !deadline.hasExpired(); ++time) {
            capture.entry(EntryOrigin{1, StreamDirection::Downstream}, time, chunk);
            capture.flush();
            QTest::qWait(1);
        }
    }
    QVERIFY(capture.stopped());
    QVERIFY2(capture.error().contains(path), qPrintable(capture.error()));
    const QByteArray bytes = contents(path);
    int blocks = 0;
    QVERIFY2(wholeBlocks(bytes, &blocks), qPrintable(QString::number(bytes.size())));
    QVERIFY(blocks >= 3);
}

QTEST_GUILESS_MAIN(TestLiveCapture)
#include "tst_livecapture.moc"
