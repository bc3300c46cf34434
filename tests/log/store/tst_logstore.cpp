#include "DateTimeText.h"
#include "LogStore.h"
#include "PairBook.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>

#include <sys/resource.h>

// Entries are written as "T<data>" (text mode), "H<data>" (hex mode), "N<data>" (a notice,
// added in hex mode) and "C" (clear); every entry gets the date-time text "D" and the title "X",
// so its title line reads "D X".
static void play(LogStore& store, const QStringList& steps, TColor color = 0x0000FF)
{
    for (const QString& step : steps) {
        if (step == u"C") {
            store.clear();
            continue;
        }
        if (step.startsWith(u'N')) {
            store.append(LogEntry{color, "X", {}, step.mid(1).toUtf8(), EntryKind::Notice},
                         EntryStamp{QStringLiteral("D"), 0, true});
            continue;
        }
        store.append(QStringLiteral("D"), "X", color, step.startsWith(u'H'),
                     step.mid(1).toLatin1());
    }
}

// The spill files of every store in these tests go to a temporary folder of their own.
static SpillSettings spillIn(const QTemporaryDir& dir)
{
    SpillSettings settings;
    settings.directory = dir.path();
    settings.reserveBytes = 0;
    settings.reservePercent = 0;
    return settings;
}

// Lets the writer threads work until Done holds, at most TimeoutMs. The bound only ends a test that
// would otherwise hang, so it is generous enough for a sanitizer build on a loaded machine.
static bool settle(LogStore& store, const std::function<bool()>& done, int timeoutMs = 60000)
{
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        store.poll(QStringLiteral("D"), 0);
        if (done())
            return true;
        QThread::msleep(10);
    }
    return false;
}

static QList<qsizetype> entriesStartingWith(const LogStore& store, const QByteArray& prefix)
{
    QList<qsizetype> found;
    for (qsizetype i = 0; i < store.entryCount(); ++i)
        if (store.entry(i).title.startsWith(prefix))
            found.append(i);
    return found;
}

static QByteArray chunkOf(int i, qsizetype size)
{
    QByteArray chunk(size, Qt::Uninitialized);
    for (qsizetype j = 0; j < size; ++j)
        chunk[j] = char((i * 131 + j * 7) & 0xFF);
    return chunk;
}

class TestLogStore : public QObject
{
    Q_OBJECT

private:
    // In the build tree, which is on disk: a folder in memory would add a note entry.
    QTemporaryDir dir_{QStringLiteral(QT_TESTCASE_BUILDDIR "/spill-XXXXXX")};

private slots:
    void layout_data();
    void layout();
    void positionsAgreeWithText();
    void entriesReadBack();
    void dataGoesToNamelessFilesAndClearGivesSpaceBack();
    void readsBackFromDiskWithCachesDropped();
    void diskFullStopsOnceAndResumes_data();
    void diskFullStopsOnceAndResumes();
    void fileSizeLimitOfTheProcessStopsTheLog();
    void allocationFailureStopsAndClearResumes();
    void originsRoundTrip_data();
    void originsRoundTrip();
    void stoppedLogKeepsLostStretches();
    void folderInMemoryIsSaidSo();
    void controlBytesInTitleStayOnOneLine();
    void manyEntriesReadBackAcrossRecordBlocks();
    void titleLinesReadAsStampedOverManySeconds();
};

void TestLogStore::layout_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");

    const QString dump41 = QStringLiteral("0000 41") + QString(46, u' ') + u'A';
    QTest::newRow("first entry has no separator") << QStringList{"Tab"} << "D X\nab\n";
    QTest::newRow("empty text body is an empty line")
        << QStringList{"T", "Ta"} << "D X\n\nD X\na\n";
    QTest::newRow("empty hex body has no line") << QStringList{"H", "Ta"} << "D X\n\nD X\na\n";
    QTest::newRow("text then hex") << QStringList{"Ta", "HA"} << "D X\na\n\nD X\n" + dump41 + "\n";
    QTest::newRow("mixed modes and empties")
        << QStringList{"HA", "H", "T", "Tb"} << "D X\n" + dump41 + "\n\nD X\n\nD X\n\nD X\nb\n";
    QTest::newRow("two empty text entries") << QStringList{"T", "T"} << "D X\n\nD X\n\n";
    QTest::newRow("clear drops the separator") << QStringList{"Ta", "C", "Tb"} << "D X\nb\n";
    QTest::newRow("clear after an empty line") << QStringList{"T", "C", "H"} << "D X\n";
    QTest::newRow("clear on an empty log") << QStringList{"C", "Ta"} << "D X\na\n";
    QTest::newRow("control bytes become dots")
        << QStringList{QStringLiteral("T+OK\r\n")} << "D X\n+OK..\n";
    // A notice's words are text in hex mode too, and their line is followed by a separator as
    // any text body is; the dump after it is not disturbed.
    QTest::newRow("a notice in hex mode is text")
        << QStringList{"NRemote not reached: Connection refused", "HA"}
        << "D X\nRemote not reached: Connection refused\n\nD X\n" + dump41 + "\n";
    QTest::newRow("an empty notice in hex mode is an empty line")
        << QStringList{"HA", "N", "Ta"} << "D X\n" + dump41 + "\n\nD X\n\nD X\na\n";
    // A character of two bytes takes two cells, the second shown as a middle dot.
    QTest::newRow("a notice is shown in UTF-8")
        << QStringList{QStringLiteral("NRemote not reached: Verbindung abgelehnt \u00FC")}
        << QStringLiteral("D X\nRemote not reached: Verbindung abgelehnt \u00FC\u00B7\n");
}

void TestLogStore::layout()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);

    LogStore store(spillIn(dir_));
    play(store, steps);
    QCOMPARE(store.text(CharOffset(0), store.textLength()), expected);
    QCOMPARE(store.textLength().value, qint64(expected.size()));
    const QStringList lines = expected.chopped(1).split(u'\n');
    QCOMPARE(store.lineCount().value, qint64(lines.size()));
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(store.line(LineIndex(i)), lines.at(i));
    QCOMPARE(store.lastLineEmpty(), lines.back().isEmpty());
}

void TestLogStore::positionsAgreeWithText()
{
    // Every position maps to the line that holds it and back, and every slice of the text equals
    // the same slice of the whole text.
    LogStore store(spillIn(dir_));
    play(store, {"Thello", "H0123456789ABCDEFGHIJ", "T", "H", "Tx", "H0123456789ABCDEF"});
    const QString all = store.text(CharOffset(0), store.textLength());
    const QStringList lines = all.chopped(1).split(u'\n');

    qint64 offset = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const LineIndex line(i);
        QCOMPARE(store.lineStart(line).value, offset);
        QCOMPARE(store.lineLength(line), qint64(lines.at(i).size()));
        for (qint64 c = 0; c <= lines.at(i).size(); ++c)
            QCOMPARE(store.lineAt(CharOffset(offset + c)), line);
        offset += lines.at(i).size() + 1;
    }
    QCOMPARE(store.lineAt(store.textLength()), store.lineCount());
    QCOMPARE(store.lineStart(store.lineCount()), store.textLength());

    for (qint64 from = 0; from <= all.size(); from += 7)
        for (qint64 to = from; to <= all.size(); to += 5)
            QCOMPARE(store.text(CharOffset(from), CharOffset(to)), all.mid(from, to - from));
}

void TestLogStore::entriesReadBack()
{
    LogStore store(spillIn(dir_));
    const QByteArray big(70000, '\x01');
    store.append(QStringLiteral("21.12.2024 14:03:05"), "From Local", 0x008000, false, "+OK\r\n");
    store.append(QStringLiteral("21.12.2024 14:03:05"), "From Remote", 0x800000, true, big);
    store.append(QStringLiteral("21.12.2024 14:03:06"), "Connection Closed", 0x800000, false, {});

    QCOMPARE(store.entryCount(), qsizetype(3));
    const StoredEntry first = store.entry(0);
    QCOMPARE(first.dateTime, QStringLiteral("21.12.2024 14:03:05"));
    QCOMPARE(first.title, QByteArray("From Local"));
    QCOMPARE(first.color, TColor(0x008000));
    QCOMPARE(first.data, QByteArray("+OK\r\n"));
    QVERIFY(!first.hexMode);
    QVERIFY(!first.separator);

    const StoredEntry second = store.entry(1);
    QCOMPARE(second.data, big);
    QVERIFY(second.hexMode);
    QVERIFY(second.separator);
    QCOMPARE(store.lineColor(store.entryFirstLine(1) + 3), TColor(0x800000));

    const StoredEntry third = store.entry(2);
    QCOMPARE(third.title, QByteArray("Connection Closed"));
    QVERIFY(third.data.isEmpty());
    QCOMPARE(third.dateTime, QStringLiteral("21.12.2024 14:03:06"));
}

void TestLogStore::dataGoesToNamelessFilesAndClearGivesSpaceBack()
{
    LogStore store(spillIn(dir_));
    for (int i = 0; i < 200; ++i)
        QVERIFY(store.append(QStringLiteral("D"), "X", 0, false, chunkOf(i, 256 * 1024)));
    QVERIFY(settle(store, [&] { return store.bytesOnDisk() >= 40 * 1024 * 1024; }));
    // Nothing of the log can be seen in the folder, so nothing can be left behind in it.
    QCOMPARE(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // Memory holds the staging buffers only, not the 50 MiB logged.
    QVERIFY(store.stagingBytes() <= 64 * 1024 * 1024 + 8 * 1024 * 1024);
    QCOMPARE(store.entry(7).data, chunkOf(7, 256 * 1024));
    QCOMPARE(store.entry(199).data, chunkOf(199, 256 * 1024));

    store.clear();
    QCOMPARE(store.bytesOnDisk(), qint64(0));
    QCOMPARE(store.stagingBytes(), qint64(0));
    QCOMPARE(store.entryCount(), qsizetype(0));
    QVERIFY(store.append(QStringLiteral("D"), "X", 0, false, "again"));
    QCOMPARE(store.entry(0).data, QByteArray("again"));
}

void TestLogStore::readsBackFromDiskWithCachesDropped()
{
    // Enough entries that index and data leave the staging buffers for the files; with the
    // caches dropped every read goes to the disk.
    LogStore store(spillIn(dir_));
    constexpr int kCount = 60000;
    for (int i = 0; i < kCount; ++i)
        store.append(QStringLiteral("D"), "X", TColor(i), i % 5 == 0, chunkOf(i, 70 + i % 13));
    const qint64 expectedIndex = qint64(kCount / 128) * 128 * 32;
    QVERIFY(settle(store, [&] {
        store.dropCaches();
        return store.bytesOnDisk() >= expectedIndex;
    }));
    store.dropCaches();
    for (int i = 0; i < kCount; i += 997) {
        const StoredEntry e = store.entry(i);
        QCOMPARE(e.data, chunkOf(i, 70 + i % 13));
        QCOMPARE(e.color, TColor(i));
        QCOMPARE(e.hexMode, i % 5 == 0);
        QCOMPARE(store.entryOfLine(store.entryFirstLine(i)), qsizetype(i));
        QCOMPARE(store.entryOfChar(store.entryFirstChar(i) + 1), qsizetype(i));
    }
    const QString last = store.line(store.lineCount() - 1);
    QCOMPARE(last.size(), qsizetype(70 + (kCount - 1) % 13));
}

void TestLogStore::diskFullStopsOnceAndResumes_data()
{
    QTest::addColumn<bool>("byReserve");
    QTest::addColumn<QByteArray>("stopTitle");
    QTest::newRow("size bound") << false
                                << QByteArray(
                                       "Log stopped: the log file has reached its size limit");
    QTest::newRow("free-space reserve")
        << true << QByteArray("Log stopped: the disk is nearly full");
}

void TestLogStore::diskFullStopsOnceAndResumes()
{
    QFETCH(bool, byReserve);
    QFETCH(QByteArray, stopTitle);
    SpillSettings settings = spillIn(dir_);
    if (byReserve)
        settings.reservePercent = 100; // no disk has all of its space free
    else
        settings.maxBytes = 8 * 1024 * 1024;
    LogStore store(settings);
    constexpr qsizetype kChunk = 64 * 1024;
    qint64 offered = 0;
    int stored = 0;
    for (int i = 0; i < 3000 && !store.stopped(); ++i) {
        if (store.append(QStringLiteral("D"), "From Remote", 0x0000FF, false, chunkOf(i, kChunk)))
            ++stored;
        offered += kChunk;
        if (i % 64 == 0)
            QThread::msleep(5);
    }
    QVERIFY(settle(store, [&] { return store.stopped(); }));
    for (int i = 0; i < 10; ++i)
        store.append(QStringLiteral("D"), "From Remote", 0x0000FF, false, chunkOf(i, kChunk));

    const QList<qsizetype> stops = entriesStartingWith(store, "Log stopped:");
    QCOMPARE(stops.size(), qsizetype(1));
    const StoredEntry stop = store.entry(stops.first());
    QVERIFY2(stop.title.startsWith(stopTitle), stop.title.constData());
    QCOMPARE(stop.color, TColor(0));
    QVERIFY(store.unloggedBytes() >= 10 * kChunk);
    // What was stored before the stop is all there, also what the disk did not take.
    for (qsizetype i = 0; i < stops.first(); ++i)
        QCOMPARE(store.entryData(i).size(), kChunk);
    QCOMPARE(store.entry(stops.first() - 1).data, chunkOf(int(stops.first() - 1), kChunk));

    // Space comes back: the writer's retry succeeds and the next entry resumes the log.
    const qint64 lost = store.unloggedBytes();
    const qint64 lostEntries = store.unloggedEntries();
    QVERIFY(lostEntries >= 10);
    store.setSettings(spillIn(dir_));
    QVERIFY(settle(store, [&] { return !store.stopped(); }));
    const QList<qsizetype> resumes = entriesStartingWith(store, "Log resumed:");
    QCOMPARE(resumes.size(), qsizetype(1));
    QCOMPARE(store.entry(resumes.first()).title,
             "Log resumed: " + QLocale(QLocale::English).toString(lost).toLatin1() + " bytes in " +
                 QByteArray::number(lostEntries) + " entries were relayed but not logged");
    QVERIFY(store.append(QStringLiteral("D"), "From Local", 1, false, "after"));
    QCOMPARE(store.entry(store.entryCount() - 1).data, QByteArray("after"));
}

void TestLogStore::fileSizeLimitOfTheProcessStopsTheLog()
{
    // The system's own limit on file sizes makes the write fail with EFBIG; the process lives.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 16 * 1024 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    LogStore store(spillIn(dir_));
    for (int i = 0; i < 1000 && !store.stopped(); ++i) {
        store.append(QStringLiteral("D"), "X", 0, false, chunkOf(i, 64 * 1024));
        if (i % 64 == 0)
            QThread::msleep(5);
    }
    const bool stopped = settle(store, [&] { return store.stopped(); });
    setrlimit(RLIMIT_FSIZE, &saved);
    QVERIFY(stopped);
    QCOMPARE(store.entry(entriesStartingWith(store, "Log stopped:").value(0, 0)).title,
             QByteArray("Log stopped: the log file has reached its size limit"));
}

void TestLogStore::allocationFailureStopsAndClearResumes()
{
    SpillSettings settings = spillIn(dir_);
    settings.maxStagingBytes = 0; // the first staging buffer cannot be had
    LogStore store(settings);
    QVERIFY(store.append(QStringLiteral("D"), "Connection Opened", 5, false, {}));
    QVERIFY(!store.append(QStringLiteral("D"), "From Local", 5, false, "lost bytes"));
    QVERIFY(store.stopped());
    QVERIFY(!store.append(QStringLiteral("D"), "From Local", 5, false, "more"));
    QCOMPARE(store.entryCount(), qsizetype(2));
    QCOMPARE(store.entry(1).title, QByteArray("Log stopped: out of memory"));
    QCOMPARE(store.entry(1).color, TColor(0));
    QCOMPARE(store.entry(1).kind, EntryKind::Notice);
    QCOMPARE(store.entryKind(0), EntryKind::Traffic);

    store.setSettings(spillIn(dir_));
    store.clear();
    QVERIFY(store.append(QStringLiteral("D"), "From Local", 5, false, "kept"));
    QCOMPARE(store.entryCount(), qsizetype(2));
    QCOMPARE(store.entry(0).title,
             QByteArray("Log resumed: 14 bytes in 2 entries were relayed but not logged"));
    QCOMPARE(store.entryKind(0), EntryKind::Notice);
    QCOMPARE(store.entry(1).data, QByteArray("kept"));
    QCOMPARE(store.entryKind(1), EntryKind::Traffic);
}

void TestLogStore::controlBytesInTitleStayOnOneLine()
{
    LogStore store(spillIn(dir_));
    store.append(QStringLiteral("D"), "A\r\nB", 0, false, "x");
    QCOMPARE(store.lineCount().value, qint64(2));
    QCOMPARE(store.line(LineIndex(0)), QStringLiteral("D A..B"));
    QCOMPARE(store.entry(0).title, QByteArray("A\r\nB"));
}

void TestLogStore::manyEntriesReadBackAcrossRecordBlocks()
{
    // Enough entries for many blocks of records, with data of many sizes, empty data, both modes,
    // both kinds and changing headings, so that every packed field is exercised. Every eighth
    // entry, none of them in hex mode, is a notice.
    LogStore store(spillIn(dir_));
    const qsizetype sizes[] = {0, 1, 80, 4095, 70000, 17};
    constexpr int kCount = 10000;
    const auto isNotice = [](int i) { return i % 8 == 6; };
    for (int i = 0; i < kCount; ++i) {
        const QByteArray data(sizes[i % 6], char('a' + i % 26));
        const QString dateTime = QStringLiteral("D") + QString::number(i / 100);
        const QByteArray title = "T" + QByteArray::number(i % 3);
        const TColor color(0xFF000000u | quint32(i));
        if (isNotice(i))
            store.append(LogEntry{color, title, {}, data, EntryKind::Notice},
                         EntryStamp{dateTime, 0, false});
        else
            store.append(dateTime, title, color, i % 4 == 0, data);
    }
    QCOMPARE(store.entryCount(), qsizetype(kCount));
    qint64 lines = 0;
    qint64 chars = 0;
    for (int i = 0; i < kCount; ++i) {
        const StoredEntry e = store.entry(i);
        QCOMPARE(e.data, QByteArray(sizes[i % 6], char('a' + i % 26)));
        QCOMPARE(e.color, TColor(0xFF000000u | quint32(i)));
        QCOMPARE(e.hexMode, i % 4 == 0);
        QCOMPARE(e.kind, isNotice(i) ? EntryKind::Notice : EntryKind::Traffic);
        QCOMPARE(e.dateTime, QStringLiteral("D") + QString::number(i / 100));
        QCOMPARE(e.title, "T" + QByteArray::number(i % 3));
        QCOMPARE(store.entryFirstLine(i).value, lines);
        QCOMPARE(store.entryFirstChar(i).value, chars);
        QCOMPARE(store.entryOfLine(LineIndex(lines)), qsizetype(i));
        QCOMPARE(store.entryOfChar(CharOffset(chars)), qsizetype(i));
        const EntryLayout layout = store.entryLayout(i);
        QCOMPARE(layout.separator, e.separator);
        lines += layout.lineCount();
        chars += layout.charCount();
    }
    QCOMPARE(store.lineCount().value, lines);
    QCOMPARE(store.textLength().value, chars);
    QCOMPARE(store.line(store.lineCount() - 1),
             QString(sizes[(kCount - 1) % 6], QChar(u'a' + (kCount - 1) % 26)));
}

void TestLogStore::folderInMemoryIsSaidSo()
{
    if (!IsMemoryFileSystem(QStringLiteral("/dev/shm")))
        QSKIP("no memory file system at /dev/shm here");
    QTemporaryDir shm(QStringLiteral("/dev/shm/tst_logstore-XXXXXX"));
    QVERIFY(shm.isValid());
    LogStore store(spillIn(shm));
    QVERIFY(store.append(QStringLiteral("D"), "From Local", 3, false, "kept"));
    QVERIFY(store.folder().inMemory);
    QCOMPARE(store.entryCount(), qsizetype(2));
    QVERIFY(store.entry(0).title.startsWith("Log note: the log file is in a memory file system ("));
    QCOMPARE(store.entry(0).color, TColor(0));
    QCOMPARE(store.entry(0).kind, EntryKind::Notice);
    QCOMPARE(store.entry(1).data, QByteArray("kept"));
    // Said once, not again after a Clear.
    store.clear();
    QVERIFY(store.append(QStringLiteral("D"), "From Local", 3, false, "again"));
    QCOMPARE(store.entryCount(), qsizetype(1));
}

void TestLogStore::originsRoundTrip_data()
{
    QTest::addColumn<quint32>("pair");
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("notice");
    QTest::newRow("no pair") << quint32(0) << int(StreamDirection::None) << false << false;
    QTest::newRow("upstream") << quint32(1) << int(StreamDirection::Upstream) << true << false;
    QTest::newRow("downstream, past 16 bits")
        << quint32(70000) << int(StreamDirection::Downstream) << false << false;
    QTest::newRow("end, largest pair")
        << quint32(EntryRecord::kPairMask) << int(StreamDirection::End) << true << false;
    // A notice keeps its pair and the pair's end, but names no stream, is never a dump, and is
    // UTF-8 whatever set the stamp names.
    QTest::newRow("notice of a pair") << quint32(5) << int(StreamDirection::None) << true << true;
    QTest::newRow("notice that names a stream")
        << quint32(70000) << int(StreamDirection::Downstream) << true << true;
    QTest::newRow("closing notice, largest pair")
        << quint32(EntryRecord::kPairMask) << int(StreamDirection::End) << true << true;
}

void TestLogStore::originsRoundTrip()
{
    QFETCH(quint32, pair);
    QFETCH(int, direction);
    QFETCH(bool, hex);
    QFETCH(bool, notice);
    LogStore store(spillIn(dir_));
    const EntryOrigin origin{pair, StreamDirection(direction)};
    const EntryKind kind = notice ? EntryKind::Notice : EntryKind::Traffic;
    const EntryOrigin stored =
        notice && origin.carriesBytes() ? EntryOrigin{pair, StreamDirection::None} : origin;
    // The origin shares its word with the size and the flags; none of them may disturb another.
    const QByteArray data(300, 'x');
    store.append(QStringLiteral("D"), "before", 1, false, "a");
    QVERIFY(store.append(LogEntry{2, "From", origin, data, kind},
                         EntryStamp{QStringLiteral("D"), 42, hex,
                                    notice ? LogEncoding::Windows1251 : LogEncoding::Utf8}));
    QCOMPARE(store.entryOrigin(1), stored);
    const StoredEntry e = store.entry(1);
    QCOMPARE(e.origin, stored);
    QCOMPARE(e.data, data);
    QCOMPARE(e.hexMode, hex && !notice);
    QCOMPARE(e.encoding, LogEncoding::Utf8);
    QCOMPARE(e.kind, kind);
    QCOMPARE(store.entryKind(1), kind);
    QVERIFY(e.separator);
    QCOMPARE(store.entryOrigin(0), EntryOrigin{});
    QCOMPARE(store.entryKind(0), EntryKind::Traffic);
}

void TestLogStore::stoppedLogKeepsLostStretches()
{
    SpillSettings settings = spillIn(dir_);
    settings.maxStagingBytes = 0;
    LogStore store(settings);
    // The book beside the store notes every entry with the store's answer, as the log window does.
    PairBook pairs;
    const auto add = [&](const EntryOrigin& origin, const QByteArray& title,
                         const QByteArray& data) {
        const bool kept = store.append(LogEntry{5, title, origin, data},
                                       EntryStamp{QStringLiteral("D"), 0, false});
        pairs.noteEntry(origin, data.size(), kept, store.entryCount());
        return kept;
    };
    // Pair 3 ends while the log is stopped; pair 4 lives on and keeps its address after a clear.
    pairs.setEndpoints(3, {0x7F000001, 1000, true});
    pairs.setEndpoints(4, {0x7F000001, 1001, true});
    const EntryOrigin up{3, StreamDirection::Upstream};
    const EntryOrigin down{3, StreamDirection::Downstream};
    QVERIFY(add({3}, "Connection Opened", {}));
    QVERIFY(!add(up, "From Local", "12345"));
    QVERIFY(!add(down, "From Remote", "ab"));
    QVERIFY(!add(up, "From Local", "678"));
    QVERIFY(!add({3, StreamDirection::End}, "Connection Closed", {}));

    // One stretch per pair and direction for the run of lost entries, in the order they began,
    // all before the entry that follows the stop notice.
    const auto& lost = pairs.lost();
    QCOMPARE(lost.size(), size_t(3));
    QCOMPARE(lost[0].origin, up);
    QCOMPARE(lost[0].bytes, qint64(8));
    QCOMPARE(lost[1].origin, down);
    QCOMPARE(lost[1].bytes, qint64(2));
    QCOMPARE(lost[2].origin.direction, StreamDirection::End);
    for (const LostStretch& s : lost)
        QCOMPARE(s.beforeEntry, store.entryCount());
    store.setSettings(spillIn(dir_));
    store.clear();
    pairs.logCleared();
    QVERIFY(pairs.lost().empty());
    QVERIFY(!pairs.endpoints(3).localKnown);
    QCOMPARE(pairs.endpoints(4).localPort, quint16(1001));
}

QTEST_APPLESS_MAIN(TestLogStore)
#include "tst_logstore.moc"

void TestLogStore::titleLinesReadAsStampedOverManySeconds()
{
    // Two days and more of three titles, stamped as the window stamps them: the headings stay a
    // handful, and every title line reads as it was stamped, before and after a clear.
    LogStore store(spillIn(dir_));
    const QLocale german(QLocale::German, QLocale::Germany);
    store.setLocale(german);
    DateTimeText stamp;
    stamp.setLocale(german);
    const QByteArray titles[] = {"From Local", "From Remote", "Connection Closed"};
    constexpr qint64 kStartUs = 1711324800LL * 1000000;
    const auto timeOf = [](qint64 entry) { return kStartUs + entry / 3 * 1000000 + entry % 3; };
    const auto fill = [&](qint64 seconds) {
        for (qint64 i = 0; i < seconds * 3; ++i)
            store.append(stamp.text(timeOf(i)), titles[i % 3], 0, i % 5 == 0, "x\r\n", timeOf(i));
    };
    const auto check = [&](qint64 seconds) {
        QCOMPARE(store.entryCount(), qsizetype(seconds * 3));
        for (qint64 i = 0; i < seconds * 3; i += (i % 3 == 2 ? 331 : 1)) {
            const QString text = stamp.text(timeOf(i));
            QCOMPARE(store.entry(i).dateTime, text);
            const LineIndex title(store.entryFirstLine(i).value + store.entryLayout(i).titleLine());
            QCOMPARE(store.line(title), text + u' ' + QString::fromLatin1(titles[i % 3]));
        }
    };
    constexpr qint64 kSeconds = 200000;
    fill(kSeconds);
    check(kSeconds);
    QVERIFY2(store.headingCount() <= 3 * 2 * 2, qPrintable(QString::number(store.headingCount())));

    store.clear();
    QCOMPARE(store.headingCount(), qsizetype(0));
    fill(1000);
    check(1000);
    QVERIFY(store.headingCount() <= 3 * 2 * 2);
}
