#include "LogFileJob.h"
#include "LogStore.h"
#include "PairBook.h"
#include "PcapngExport.h"
#include "TsharkStreams.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A store and the pair book beside it, filled and cleared as the log window does.
struct PairedLog
{
    explicit PairedLog(const SpillSettings& Settings) : store(Settings) {}
    void clear()
    {
        store.clear();
        pairs.logCleared();
    }

    LogStore store;
    PairBook pairs;
};

} // namespace

// The capture that Export pcapng writes, read back by a packet analyser: each pair must come out
// as one TCP conversation whose two reassembled streams are exactly the bytes that passed.
class TestPcapngExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void streamsEqualBytesSent_data();
    void streamsEqualBytesSent();
    void unloggedBytesAreMissing();
    void takesEntriesPresentAtStart();
    void clearedBytesOfLivePairsAreMissing();

private:
    QString exportTo(const PairedLog& log, const QString& name);
    PairedLog* newLog();

    QTemporaryDir dir_;
    std::vector<std::unique_ptr<PairedLog>> logs_;
};

namespace {

struct PairTraffic
{
    quint32 pair = 0;
    PairEndpoints endpoints;
    QByteArray upstream;
    QByteArray downstream;
};

QByteArray randomBytes(QRandomGenerator& random, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(random.bounded(256));
    return bytes;
}

// Adds an entry and notes it in the book as the log window does, with the origin its streams see.
void add(PairedLog& log, const QByteArray& title, bool hex, const EntryOrigin& origin,
         const QByteArray& data, qint64 timeUs, EntryKind kind = EntryKind::Traffic)
{
    const LogEntry entry{3, title, origin, data, kind};
    const bool kept =
        log.store.append(entry, EntryStamp{QStringLiteral("22.12.2026 10:00:00"), timeUs, hex});
    log.pairs.noteEntry(entry.streamOrigin(), data.size(), kept, log.store.entryCount());
    QVERIFY(kept);
}

QString endpointText(quint32 address, quint16 port)
{
    return QStringLiteral("%1.%2.%3.%4:%5")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF)
        .arg(port);
}

} // namespace

void TestPcapngExport::initTestCase()
{
    if (TsharkPath().isEmpty())
        QSKIP("tshark is not installed (scripts/install-deps.sh installs it)");
    QVERIFY(dir_.isValid());
}

PairedLog* TestPcapngExport::newLog()
{
    SpillSettings settings;
    settings.directory = dir_.path();
    settings.reserveBytes = 0;
    settings.reservePercent = 0;
    logs_.push_back(std::make_unique<PairedLog>(settings));
    return logs_.back().get();
}

QString TestPcapngExport::exportTo(const PairedLog& log, const QString& name)
{
    const QString path = dir_.filePath(name);
    PcapngExport task(log.store, log.pairs);
    const QString error = LogFileJob::runToEnd(task, path);
    return error.isEmpty() ? path : QString();
}

void TestPcapngExport::streamsEqualBytesSent_data()
{
    QTest::addColumn<bool>("hex");
    QTest::newRow("text") << false;
    QTest::newRow("hex") << true;
}

void TestPcapngExport::streamsEqualBytesSent()
{
    QFETCH(bool, hex);
    QRandomGenerator random(hex ? 7 : 11);
    PairedLog& log = *newLog();

    // Pair 4 knows both ends, pair 9 only the local one, pair 2 none; their entries interleave,
    // some chunks are larger than one segment, one is larger than the acknowledgement interval.
    QList<PairTraffic> pairs(3);
    pairs[0].pair = 4;
    pairs[0].endpoints = {0x7F000001, 40001, true, 0x7F000002, 8080, true};
    pairs[1].pair = 9;
    pairs[1].endpoints = {0x7F000001, 40002, true, 0, 0, false};
    pairs[2].pair = 2;
    for (const PairTraffic& p : pairs)
        log.pairs.setEndpoints(p.pair, p.endpoints);

    qint64 time = 1'766'397'600'000'000;
    add(log, "Log resumed: a notice of no pair", hex, {}, {}, time);
    for (const PairTraffic& p : pairs)
        add(log, "Connection Opened", hex, {p.pair}, {}, ++time);
    const QList<qsizetype> sizes{1, 100, 70000, 5, 1'200'000, 1460, 0, 3};
    for (int round = 0; round < sizes.size(); ++round) {
        for (PairTraffic& p : pairs) {
            const QByteArray up = randomBytes(random, sizes[round] + p.pair);
            add(log, "From Local", hex, {p.pair, StreamDirection::Upstream}, up, ++time);
            p.upstream += up;
            const QByteArray down = randomBytes(random, sizes[(round + 3) % sizes.size()]);
            add(log, "From Remote", hex, {p.pair, StreamDirection::Downstream}, down, ++time);
            p.downstream += down;
        }
    }
    // An error entry of a pair carries no stream bytes.
    add(log, "Error: Local has closed", hex, {pairs[1].pair}, "17", ++time);
    // Nor does a notice, even one that names a stream, nor a chunk logged after its sink failed,
    // which went nowhere.
    const QByteArray words =
        "at least 5 bytes from the local side were not delivered: the remote side closed the "
        "connection";
    add(log, "Error: Remote has closed", hex, {pairs[0].pair}, words, ++time, EntryKind::Notice);
    add(log, "Error: Remote has closed", hex, {pairs[0].pair, StreamDirection::Upstream}, words,
        ++time, EntryKind::Notice);
    add(log, "From Local", hex, {pairs[1].pair}, "went nowhere", ++time);
    for (const PairTraffic& p : pairs.mid(0, 2))
        add(log, "Connection Closed", hex, {p.pair, StreamDirection::End}, {}, ++time);

    const QString capture = exportTo(log, QStringLiteral("pairs-%1.pcapng").arg(hex));
    QVERIFY(!capture.isEmpty());
    {
        QFile file(capture);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.contains("not delivered"));
        QVERIFY(!bytes.contains("went nowhere"));
    }
    QString error;
    QCOMPARE(CountTcpStreams(capture, &error), int(pairs.size()));
    // Well-formed: every checksum right, nothing the analyser's TCP analysis remarks on.
    const int packets = CountPackets(capture, QStringLiteral("frame"), &error);
    QVERIFY(packets > 0);
    QCOMPARE(CountPackets(capture,
                          QStringLiteral("ip.checksum.status == 1 && tcp.checksum.status == 1"),
                          &error),
             packets);
    QCOMPARE(CountPackets(capture,
                          QStringLiteral("ip.checksum.status == 0 || tcp.checksum.status == 0 || "
                                         "tcp.analysis.flags"),
                          &error),
             0);
    for (int i = 0; i < pairs.size(); ++i) {
        FollowedStream followed;
        QVERIFY2(FollowTcpStream(capture, i, &followed, &error), qPrintable(error));
        const PairTraffic& p = pairs[i];
        if (p.endpoints.localKnown)
            QCOMPARE(followed.node0, endpointText(p.endpoints.localAddress, p.endpoints.localPort));
        if (p.endpoints.remoteKnown)
            QCOMPARE(followed.node1,
                     endpointText(p.endpoints.remoteAddress, p.endpoints.remotePort));
        QVERIFY(followed.missing.isEmpty());
        QCOMPARE(followed.fromNode0.size(), p.upstream.size());
        QVERIFY(followed.fromNode0 == p.upstream);
        QCOMPARE(followed.fromNode1.size(), p.downstream.size());
        QVERIFY(followed.fromNode1 == p.downstream);
    }
}

void TestPcapngExport::unloggedBytesAreMissing()
{
    PairedLog& log = *newLog();
    add(log, "Connection Opened", false, {1}, {}, 1000);
    add(log, "From Local", false, {1, StreamDirection::Upstream}, "before the gap ", 1001);
    // 25 bytes passed while the log could not keep them.
    log.pairs.lose(log.store.entryCount(), {1, StreamDirection::Upstream}, 25);
    add(log, "From Local", false, {1, StreamDirection::Upstream}, "after the gap", 1002);
    add(log, "From Remote", false, {1, StreamDirection::Downstream}, "answer", 1003);
    add(log, "Connection Closed", false, {1, StreamDirection::End}, {}, 1004);

    const QString capture = exportTo(log, QStringLiteral("gap.pcapng"));
    QVERIFY(!capture.isEmpty());
    FollowedStream followed;
    QString error;
    QVERIFY2(FollowTcpStream(capture, 0, &followed, &error), qPrintable(error));
    QVERIFY2(followed.missing.startsWith("[25 bytes missing"), followed.output.constData());
    // The analyser's own TCP analysis sees the hole too, and only there.
    QVERIFY(CountPackets(capture, QStringLiteral("tcp.analysis.flags"), &error) > 0);
    QCOMPARE(CountPackets(capture,
                          QStringLiteral("ip.checksum.status == 0 || tcp.checksum.status == 0"),
                          &error),
             0);
    QCOMPARE(followed.fromNode0, QByteArray("before the gap after the gap"));
    QCOMPARE(followed.fromNode1, QByteArray("answer"));
}

void TestPcapngExport::takesEntriesPresentAtStart()
{
    PairedLog& log = *newLog();
    add(log, "From Local", false, {5, StreamDirection::Upstream}, "first", 10);
    const QString path = dir_.filePath(QStringLiteral("moment.pcapng"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    PcapngExport task(log.store, log.pairs);
    QVERIFY(task.begin(file));
    add(log, "From Local", false, {5, StreamDirection::Upstream}, "later", 11);
    for (int i = 0; i < 100 && !task.done(); ++i)
        QVERIFY(task.step(file, QDeadlineTimer(QDeadlineTimer::Forever)));
    QVERIFY(task.done());
    file.close();
    FollowedStream followed;
    QString error;
    QVERIFY2(FollowTcpStream(path, 0, &followed, &error), qPrintable(error));
    QCOMPARE(followed.fromNode0, QByteArray("first"));
}

void TestPcapngExport::clearedBytesOfLivePairsAreMissing()
{
    PairedLog& log = *newLog();
    log.pairs.setEndpoints(6, {0x7F000001, 40006, true, 0x7F000001, 110, true});
    log.pairs.setEndpoints(7, {0x7F000001, 40007, true, 0x7F000001, 110, true});
    add(log, "From Local", false, {6, StreamDirection::Upstream}, "USER x\r\n", 1);
    add(log, "From Remote", false, {6, StreamDirection::Downstream}, "+OK\r\n", 2);
    add(log, "Connection Closed", false, {7, StreamDirection::End}, {}, 3);
    log.clear();
    // Pair 6 goes on after the clear: its stream still begins where it began, with what the clear
    // took shown as missing; pair 7 had ended and is gone with its entries.
    add(log, "From Local", false, {6, StreamDirection::Upstream}, "PASS y\r\n", 4);
    const QString capture = exportTo(log, QStringLiteral("cleared.pcapng"));
    QVERIFY(!capture.isEmpty());
    QString error;
    QCOMPARE(CountTcpStreams(capture, &error), 1);
    FollowedStream followed;
    QVERIFY2(FollowTcpStream(capture, 0, &followed, &error), qPrintable(error));
    QCOMPARE(followed.node0, QStringLiteral("127.0.0.1:40006"));
    QVERIFY2(followed.missing.startsWith("[8 bytes missing"), followed.output.constData());
    QCOMPARE(followed.fromNode0, QByteArray("PASS y\r\n"));
    QVERIFY(!log.pairs.endpoints(7).localKnown);
}

QTEST_GUILESS_MAIN(TestPcapngExport)
#include "tst_pcapngexport.moc"
