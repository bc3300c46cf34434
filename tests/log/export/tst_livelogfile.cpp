#include "EntryText.h"
#include "LiveLogFile.h"
#include "LogFileJob.h"
#include "LogSaver.h"
#include "LogStore.h"
#include "PendingFile.h"
#include "TLog.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// The text log written while the relay runs: the text of every entry exactly as Save log writes
// it, a new file that is private and takes its name only when told, and failures that stop only
// the file.
class TestLiveLogFile : public QObject
{
    Q_OBJECT

private slots:
    void textEqualsSave_data();
    void textEqualsSave();
    void fileEqualsSaveOfTheWindow();
    void withoutStoreTheFileStillGetsEveryEntry();
    void largeBatchesMadeInSlicesGiveOneText();
    void newFileIsPrivateAndNamedOnlyWhenPublished();
    void unpublishedFileLeavesEarlierOneAlone();
    void linkIsReplacedNotFollowed();
    void missingFolderFailsAtOnce();
    void pipeWithoutReaderFailsAtOnce();
    void fullDeviceStopsOnlyTheFile();
    void fallingBehindDropsAndCounts();

private:
    SpillSettings spillSettings() const;
    QByteArray readFile(const QString& path) const;

    QTemporaryDir dir_;
};

namespace {

QByteArray allBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

// Gathers what a LiveLogFile tells, from whichever thread.
struct Problems
{
    std::mutex mutex;
    QStringList told;

    LiveLogFile::Report report()
    {
        return [this](const QString& problem) {
            const std::lock_guard lock(mutex);
            told.append(problem);
        };
    }
    QStringList all()
    {
        const std::lock_guard lock(mutex);
        return told;
    }
};

mode_t modeOf(const QString& path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

} // namespace

SpillSettings TestLiveLogFile::spillSettings() const
{
    SpillSettings settings;
    settings.directory = dir_.path();
    settings.reserveBytes = 0;
    settings.reservePercent = 0;
    return settings;
}

QByteArray TestLiveLogFile::readFile(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("(cannot be read)");
    return file.readAll();
}

void TestLiveLogFile::textEqualsSave_data()
{
    // A leading 'H' makes the rest a hex dump, 'U' text shown as UTF-8, 'N' a notice stamped in
    // hex mode, 'T' text in Windows-1252; 'W', 'C', 'K' and 'L' a hex dump in Windows-1252,
    // Windows-1251, KOI8-R and ISO-8859-1.
    QTest::addColumn<QList<QByteArray>>("entries");
    QTest::newRow("every byte, text and hex")
        << QList<QByteArray>{"T" + allBytes(), "H" + allBytes()};
    QTest::newRow("UTF-8, valid and not")
        << QList<QByteArray>{"U\xD0\x9F\xD1\x80\xD0\xB8 \xF0\x9F\x98\x80", "U" + allBytes(),
                             "H\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2"
                             "\x82\xAC"};
    QTest::newRow("empty data and CR LF")
        << QList<QByteArray>{"T", "TUSER x\r\n", "H", "T\r\n\r\n", "T", "T"};
    QTest::newRow("long lines") << QList<QByteArray>{"T" + QByteArray(200'000, 'a'),
                                                     "H" + QByteArray(70'000, '\xE9'),
                                                     "U" + QByteArray(100'000, '\xC3')};
    QTest::newRow("notices among dumps")
        << QList<QByteArray>{"H" + allBytes(), "NRemote not reached: Connection refused", "H\r\n",
                             "N", "Nno\x01line\nbreak"};
    // Dumps that end on and beside a line's end, in every character set.
    QList<QByteArray> odd;
    for (const char set : {'W', 'C', 'K', 'L', 'H'})
        for (const int size : {0, 1, 7, 8, 9, 15, 16, 17, 33, 256 + 5})
            odd << set + allBytes().repeated(2).mid(200, size);
    QTest::newRow("dumps of odd lengths in every set") << odd;
}

void TestLiveLogFile::textEqualsSave()
{
    QFETCH(QList<QByteArray>, entries);
    LogStore store(spillSettings());
    EntryText text;
    QByteArray written;
    for (const QByteArray& e : entries) {
        const bool notice = e.startsWith('N');
        const char kind = e.isEmpty() ? 'T' : e.at(0);
        const bool hex = QByteArray("HWCKL").contains(kind);
        const LogEncoding encoding = kind == 'U' || kind == 'H' ? LogEncoding::Utf8
                                     : kind == 'C'              ? LogEncoding::Windows1251
                                     : kind == 'K'              ? LogEncoding::Koi8R
                                     : kind == 'L'              ? LogEncoding::Latin1
                                                                : LogEncoding::Windows1252;
        const LogEntry entry{3, notice ? "Error: Remote\tnot reached" : "From Local",
                             EntryOrigin{1, StreamDirection::Upstream}, e.mid(1),
                             notice ? EntryKind::Notice : EntryKind::Traffic};
        const EntryStamp stamp{QStringLiteral("26.12.2026 10:00:00"), 0, hex || notice, encoding};
        QVERIFY(store.append(entry, stamp));
        text.append(entry, stamp, written);
    }
    const QString path = dir_.filePath(QStringLiteral("saved.txt"));
    LogSaver saver(store);
    QCOMPARE(LogFileJob::runToEnd(saver, path), QString());
    const QByteArray saved = readFile(path);
    QCOMPARE(written.size(), saved.size());
    QVERIFY(written == saved);
}

// The listener sees the entries with the stamps the window gives them, so the file and Save log
// of the same window agree whatever the menu said at each entry.
void TestLiveLogFile::fileEqualsSaveOfTheWindow()
{
    const QString logPath = dir_.filePath(QStringLiteral("window-live.txt"));
    const QString savePath = dir_.filePath(QStringLiteral("window-saved.txt"));
    Problems problems;
    {
        TLog log;
        log.SetSpillSettings(spillSettings());
        LiveLogFile file(problems.report());
        QVERIFY2(file.prepare(logPath), qPrintable(file.error()));
        QVERIFY(file.publish());
        log.AddEntryListener(&file);
        log.Add(LogEntry{2, "Connection Opened", EntryOrigin{1}, QByteArray(), EntryKind::Notice});
        log.Add(LogEntry{2, "From Local", EntryOrigin{1, StreamDirection::Upstream}, allBytes()});
        log.Debugstring1Click();
        log.Add(LogEntry{2, "From Remote", EntryOrigin{1, StreamDirection::Downstream},
                         "+OK ready\r\n" + allBytes()});
        log.Add(LogEntry{2, "Error: Local has closed", EntryOrigin{1}, "3 bytes were not delivered",
                         EntryKind::Notice});
        log.Debugstring1Click();
        // Entries from another thread go through the same road.
        std::thread other([&log] {
            for (int i = 0; i < 50; ++i)
                log.Add(LogEntry{4, "From Local", EntryOrigin{2, StreamDirection::Upstream},
                                 QByteArray(i, char('a' + i % 26))});
        });
        other.join();
        log.Add(LogEntry{2, "Connection Closed", EntryOrigin{1, StreamDirection::End}, QByteArray(),
                         EntryKind::Notice});
        QTRY_COMPARE_WITH_TIMEOUT(log.Store().entryCount(), qsizetype(55), 10000);
        QSignalSpy finished(&log, &TLog::FileJobFinished);
        QVERIFY(log.SaveLogTo(savePath));
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().first().toString(), QString());
        log.RemoveEntryListener(&file);
        file.finish();
    }
    QCOMPARE(problems.all(), QStringList());
    const QByteArray live = readFile(logPath);
    const QByteArray saved = readFile(savePath);
    QCOMPARE(live.size(), saved.size());
    QVERIFY(live == saved);
}

// Entries given faster than the writer takes them come to it in batches of several slices, each
// made on a thread of its own; joined in order they are the text one EntryText makes, empty text
// entries (which end the text with an empty line) at and around the slices' edges included.
void TestLiveLogFile::largeBatchesMadeInSlicesGiveOneText()
{
    const QString path = dir_.filePath(QStringLiteral("slices.txt"));
    Problems problems;
    EntryText one;
    QByteArray expected;
    {
        LiveLogFile file(problems.report());
        QVERIFY(file.prepare(path));
        QVERIFY(file.publish());
        QByteArray chunk;
        for (int i = 0; i < 96 * 1024 + 5; ++i)
            chunk.append(char((i * 31) & 0xFF));
        for (int i = 0; i < 120; ++i) {
            const bool hex = i % 3 != 0;
            const QByteArray data = i % 5 == 4 ? QByteArray() : chunk.mid(i % 7, chunk.size() - i);
            const LogEntry entry{1, (i & 1) ? "From Remote" : "From Local",
                                 EntryOrigin{1, StreamDirection::Upstream}, data};
            const EntryStamp stamp{QStringLiteral("26.12.2026 10:00:00"), 0, hex,
                                   i % 4 == 1 ? LogEncoding::Utf8 : LogEncoding::Windows1252};
            file.entry(entry, stamp);
            one.append(entry, stamp, expected);
        }
        file.finish();
        QCOMPARE(file.droppedEntries(), qint64(0));
    }
    QCOMPARE(problems.all(), QStringList());
    const QByteArray written = readFile(path);
    QCOMPARE(written.size(), expected.size());
    QVERIFY(written == expected);
}

void TestLiveLogFile::withoutStoreTheFileStillGetsEveryEntry()
{
    const QString path = dir_.filePath(QStringLiteral("no-store.txt"));
    Problems problems;
    LogStore expected(spillSettings());
    {
        TLog log;
        log.SetSpillSettings(spillSettings());
        log.SetKeepEntries(false);
        LiveLogFile file(problems.report());
        QVERIFY(file.prepare(path));
        QVERIFY(file.publish());
        log.AddEntryListener(&file);
        for (int i = 0; i < 20; ++i)
            log.Add(LogEntry{1, "From Local", EntryOrigin{1, StreamDirection::Upstream},
                             QByteArray(100 * i, 'x')});
        QTest::qWait(50);
        QCOMPARE(log.Store().entryCount(), qsizetype(0));
        QCOMPARE(log.Store().bytesOnDisk(), qint64(0));
        QVERIFY(!log.isVisible());
        log.RemoveEntryListener(&file);
        file.finish();
    }
    const QByteArray text = readFile(path);
    QCOMPARE(text.count(" From Local\n"), qsizetype(20));
    QVERIFY(text.endsWith('\n' + QByteArray(1900, 'x') + '\n'));
    QCOMPARE(problems.all(), QStringList());
}

void TestLiveLogFile::newFileIsPrivateAndNamedOnlyWhenPublished()
{
    const QString path = dir_.filePath(QStringLiteral("private.txt"));
    const mode_t oldMask = ::umask(0);
    PendingFile file;
    const bool opened = file.open(path);
    ::umask(oldMask);
    QVERIFY2(opened, qPrintable(file.error()));
    QVERIFY(!QFile::exists(path));
    const QStringList beside =
        QDir(dir_.path()).entryList({QStringLiteral("private.txt.*")}, QDir::Files);
    QCOMPARE(beside.size(), 1);
    QCOMPARE(modeOf(dir_.filePath(beside.first())) & 0777, mode_t(0600));
    QVERIFY(file.publish());
    QVERIFY(QFile::exists(path));
    QCOMPARE(modeOf(path) & 0777, mode_t(0600));
    QVERIFY(QDir(dir_.path()).entryList({QStringLiteral("private.txt.*")}, QDir::Files).isEmpty());
}

void TestLiveLogFile::unpublishedFileLeavesEarlierOneAlone()
{
    const QString path = dir_.filePath(QStringLiteral("earlier.txt"));
    {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier log");
    }
    {
        Problems problems;
        LiveLogFile file(problems.report());
        QVERIFY(file.prepare(path));
        file.entry(LogEntry{1, "From Local", {}, "never named"}, EntryStamp{});
    }
    QCOMPARE(readFile(path), QByteArray("an earlier log"));
    QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral("earlier.txt*")}, QDir::Files),
             QStringList{QStringLiteral("earlier.txt")});
}

void TestLiveLogFile::linkIsReplacedNotFollowed()
{
    const QString target = dir_.filePath(QStringLiteral("target.txt"));
    const QString link = dir_.filePath(QStringLiteral("link.txt"));
    {
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("someone else's file");
    }
    QVERIFY(QFile::link(target, link));
    PendingFile file;
    QVERIFY(file.open(link));
    QVERIFY(file.publish());
    QVERIFY(S_ISREG(modeOf(link)));
    QCOMPARE(readFile(target), QByteArray("someone else's file"));
}

void TestLiveLogFile::missingFolderFailsAtOnce()
{
    Problems problems;
    LiveLogFile file(problems.report());
    QVERIFY(!file.prepare(dir_.filePath(QStringLiteral("missing/log.txt"))));
    QVERIFY2(file.error().contains(QStringLiteral("cannot be written")), qPrintable(file.error()));
    QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("missing"))));
}

void TestLiveLogFile::pipeWithoutReaderFailsAtOnce()
{
    const QString fifo = dir_.filePath(QStringLiteral("unread.fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    PendingFile file;
    QVERIFY(!file.open(fifo));
    QVERIFY2(file.error().contains(QStringLiteral("no program reads")), qPrintable(file.error()));
}

void TestLiveLogFile::fullDeviceStopsOnlyTheFile()
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("this system has no /dev/full");
    Problems problems;
    LiveLogFile file(problems.report());
    QVERIFY(file.prepare(QStringLiteral("/dev/full")));
    QVERIFY(file.publish());
    file.entry(LogEntry{1, "From Local", {}, "first"}, EntryStamp{});
    QTRY_VERIFY_WITH_TIMEOUT(file.stopped(), 10000);
    for (int i = 0; i < 10; ++i)
        file.entry(LogEntry{1, "From Local", {}, "later"}, EntryStamp{});
    file.finish();
    const QStringList told = problems.all();
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(QStringLiteral("/dev/full stopped")), qPrintable(told.first()));
}

// A reader that pauses: the entries beyond the queue's bound are dropped, never waited for, and
// what is written is whole entries.
void TestLiveLogFile::fallingBehindDropsAndCounts()
{
    const QString fifo = dir_.filePath(QStringLiteral("slow.fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    Problems problems;
    auto file = std::make_unique<LiveLogFile>(problems.report());
    QVERIFY2(file->prepare(fifo), qPrintable(file->error()));
    QVERIFY(file->publish());

    constexpr int kEntries = 200;
    const QByteArray megabyte(1 << 20, 'x');
    for (int i = 0; i < kEntries; ++i)
        file->entry(LogEntry{1, "From Local", {}, megabyte}, EntryStamp{});
    QVERIFY(file->droppedEntries() > 0);
    QVERIFY(file->droppedEntries() < kEntries);

    // The reader takes everything now, until the writer closes its end.
    QByteArray read;
    std::atomic<bool> readerDone{false};
    std::thread draining([&] {
        char buffer[65536];
        for (int idle = 0; idle < 600;) {
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0) {
                read.append(buffer, n);
                idle = 0;
                continue;
            }
            if (n == 0 && readerDone.load())
                break;
            pollfd p{reader, POLLIN, 0};
            if (::poll(&p, 1, 100) == 0)
                ++idle;
        }
    });
    file->finish();
    const qint64 dropped = file->droppedEntries();
    file.reset();
    readerDone = true;
    draining.join();
    ::close(reader);

    QCOMPARE(read.count(" From Local\n"), qsizetype(kEntries - dropped));
    QVERIFY(read.endsWith(megabyte + '\n'));
    const QString told = problems.all().join(u'\n');
    QVERIFY2(told.contains(QStringLiteral("does not keep up")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("dropped %1 entries").arg(dropped)), qPrintable(told));
}

QTEST_MAIN(TestLiveLogFile)
#include "tst_livelogfile.moc"
