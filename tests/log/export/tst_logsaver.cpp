#include "ClipboardCopy.h"
#include "FileSizeLimit.h"
#include "LogFileJob.h"
#include "LogSaver.h"
#include "LogStore.h"
#include "TLog.h"

#include <QBuffer>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Save log writes exactly the text of Copy, as UTF-8, from the entries present when it began;
// Copy itself stops at its bound instead of building a giant text.
class TestLogSaver : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void saveEqualsCopy_data();
    void saveEqualsCopy();
    void savesTheMomentItBegan();
    void clearDuringSaveFails();
    void copyStopsAtItsBound();
    void closingDuringSaveKeepsEarlierFile();
    void fullTargetNamesTheFileAndKeepsNothing();
    void savedFileIsTheOwnersAlone();
    void symbolicLinkIsRefused();

private:
    LogStore& store();
    SpillSettings spillSettings() const;
    // A log window whose log holds Entries entries of 4 KiB.
    std::unique_ptr<TLog> filledLog(int Entries) const;

    QTemporaryDir dir_;
    std::unique_ptr<LogStore> store_;
};

void TestLogSaver::init()
{
    store_ = std::make_unique<LogStore>(spillSettings());
}

SpillSettings TestLogSaver::spillSettings() const
{
    SpillSettings settings;
    settings.directory = dir_.path();
    settings.reserveBytes = 0;
    settings.reservePercent = 0;
    return settings;
}

std::unique_ptr<TLog> TestLogSaver::filledLog(int Entries) const
{
    auto log = std::make_unique<TLog>();
    log->SetSpillSettings(spillSettings());
    for (int i = 0; i < Entries; ++i)
        log->AddEntry(QByteArray(4096, 'x'));
    return log;
}

LogStore& TestLogSaver::store()
{
    return *store_;
}

static QByteArray allBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

void TestLogSaver::saveEqualsCopy_data()
{
    // A leading 'H' adds the rest in hex mode, 'U' as text shown as UTF-8, 'N' as a notice in hex
    // mode, whose words are saved as their own line of text.
    QTest::addColumn<QList<QByteArray>>("entries");
    QTest::newRow("empty log") << QList<QByteArray>{};
    QTest::newRow("every byte, text and hex")
        << QList<QByteArray>{"T" + allBytes(), "H" + allBytes()};
    QTest::newRow("UTF-8, valid and not")
        << QList<QByteArray>{"U\xD0\x9F\xD1\x80\xD0\xB8 \xF0\x9F\x98\x80", "U" + allBytes()};
    QTest::newRow("empty data and CR LF")
        << QList<QByteArray>{"T", "TUSER x\r\n", "H", "T\r\n\r\n"};
    // A text line longer than a piece of the saver, and a hex body of many lines.
    QTest::newRow("long lines") << QList<QByteArray>{"T" + QByteArray(200'000, 'a'),
                                                     "H" + QByteArray(70'000, '\xE9')};
    QTest::newRow("notices among dumps")
        << QList<QByteArray>{"H" + allBytes(), "NRemote not reached: Connection refused", "H\r\n",
                             "N8 bytes from the remote were not delivered: the local side reset "
                             "the connection",
                             "N"};
}

void TestLogSaver::saveEqualsCopy()
{
    QFETCH(QList<QByteArray>, entries);
    for (const QByteArray& e : entries) {
        const LogEncoding encoding =
            e.startsWith('U') ? LogEncoding::Utf8 : LogEncoding::Windows1252;
        const bool notice = e.startsWith('N');
        QVERIFY(store().append(LogEntry{1,
                                        notice ? "Error: Remote not reached" : "From Local",
                                        {},
                                        e.mid(1),
                                        notice ? EntryKind::Notice : EntryKind::Traffic},
                               EntryStamp{QStringLiteral("22.12.2026 10:00:00"), 0,
                                          e.startsWith('H') || notice, encoding}));
    }
    const QString path = dir_.filePath(QStringLiteral("saved.txt"));
    LogSaver saver(store());
    QCOMPARE(LogFileJob::runToEnd(saver, path), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray copy = store().text(CharOffset(0), store().textLength()).toUtf8();
    const QByteArray saved = file.readAll();
    QCOMPARE(saved.size(), copy.size());
    QVERIFY(saved == copy);
    for (const QByteArray& e : entries)
        if (e.startsWith('N'))
            QVERIFY2(saved.contains("10:00:00 Error: Remote not reached\n" + e.mid(1) + "\n"),
                     e.constData());
}

void TestLogSaver::savesTheMomentItBegan()
{
    QVERIFY(store().append(QStringLiteral("D"), "From Local", 1, false, "before"));
    const QByteArray expected = store().text(CharOffset(0), store().textLength()).toUtf8();
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    LogSaver saver(store());
    QVERIFY(saver.begin(out));
    QVERIFY(store().append(QStringLiteral("D"), "From Local", 1, false, "after"));
    for (int i = 0; i < 100 && !saver.done(); ++i)
        QVERIFY(saver.step(out, QDeadlineTimer(QDeadlineTimer::Forever)));
    QVERIFY(saver.done());
    QCOMPARE(out.data(), expected);
}

void TestLogSaver::clearDuringSaveFails()
{
    QVERIFY(store().append(QStringLiteral("D"), "From Local", 1, false, "kept"));
    const QString path = dir_.filePath(QStringLiteral("earlier.txt"));
    {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier file");
    }
    QSaveFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    LogSaver saver(store());
    QVERIFY(saver.begin(file));
    store().clear();
    QVERIFY(!saver.step(file, QDeadlineTimer(QDeadlineTimer::Forever)));
    QVERIFY(saver.error().contains("cleared"));
    file.cancelWriting();
    // The file that was there is left as it was.
    QFile check(path);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("an earlier file"));
}

void TestLogSaver::copyStopsAtItsBound()
{
    QVERIFY(store().append(QStringLiteral("D"), "From Local", 1, false, QByteArray(1000, 'x')));
    const CharOffset end = store().textLength();
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    QCOMPARE(CopyToClipboard(store(), CharOffset(0), end, 999), CopyOutcome::TooLarge);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    QVERIFY(CopyOutcomeText(CopyOutcome::TooLarge, end.value).contains("Save log"));
    QVERIFY(CopyOutcomeText(CopyOutcome::OutOfMemory, end.value).contains("Save log"));
    QCOMPARE(CopyToClipboard(store(), CharOffset(0), end, end.value), CopyOutcome::Copied);
    QCOMPARE(QGuiApplication::clipboard()->text(), store().text(CharOffset(0), end));
}

void TestLogSaver::closingDuringSaveKeepsEarlierFile()
{
    const QString path = dir_.filePath(QStringLiteral("kept.txt"));
    {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier file");
    }
    auto log = filledLog(2000);
    QSignalSpy finished(log.get(), &TLog::FileJobFinished);
    QVERIFY(log->SaveLogTo(path));
    // The window goes before the save has run a single slice.
    log.reset();
    QCOMPARE(finished.size(), 0);
    QFile check(path);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("an earlier file"));
    QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral("kept.txt*")}, QDir::Files),
             QStringList{QStringLiteral("kept.txt")});
}

// A file that takes no more bytes (here: past the process's file size limit, as on a full disk)
// ends the save with a message that names the file, and leaves no file behind.
void TestLogSaver::fullTargetNamesTheFileAndKeepsNothing()
{
    auto log = filledLog(8000);
    const QString path = dir_.filePath(QStringLiteral("full.txt"));
    QSignalSpy finished(log.get(), &TLog::FileJobFinished);

    bool ended = false;
    {
        const FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.ok());
        QVERIFY(log->SaveLogTo(path));
        ended = finished.wait(10000);
    }

    QVERIFY(ended);
    const QString error = finished.constFirst().at(0).toString();
    QVERIFY2(error.contains(path), qPrintable(error));
    QVERIFY(!finished.constFirst().at(1).toBool());
    QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral("full.txt*")}, QDir::Files),
             QStringList());
}

// A saved log holds the traffic: under the usual umask of 022 it is still its owner's alone.
void TestLogSaver::savedFileIsTheOwnersAlone()
{
    QVERIFY(store().append(
        LogEntry{1, "From Local", {}, "PASS s3cr3t\r\n"},
        EntryStamp{QStringLiteral("22.12.2026 10:00:00"), 0, false, LogEncoding::Windows1252}));
    const QString path = dir_.filePath(QStringLiteral("private.txt"));
    const mode_t saved = ::umask(022);
    LogSaver saver(store());
    const QString error = LogFileJob::runToEnd(saver, path);
    ::umask(saved);
    QCOMPARE(error, QString());
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0600));
}

void TestLogSaver::symbolicLinkIsRefused()
{
    const QString target = dir_.filePath(QStringLiteral("link-target.txt"));
    const QString link = dir_.filePath(QStringLiteral("link.txt"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("someone else's");
    }
    QVERIFY(QFile::link(target, link));
    LogSaver saver(store());
    const QString error = LogFileJob::runToEnd(saver, link);
    QVERIFY2(error.contains(link) && error.contains(QStringLiteral("symbolic link")),
             qPrintable(error));
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    QFile check(target);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("someone else's"));
}

QTEST_MAIN(TestLogSaver)
#include "tst_logsaver.moc"
