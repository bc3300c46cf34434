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
    void ipv6PairsAreIPv6Packets();
    void onlyThePairShown();

private:
    QString exportTo(const PairedLog& log, const QString& name, quint32 pair = 0);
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

QString TestPcapngExport::exportTo(const PairedLog& log, const QString& name, quint32 pair)
{
    const QString path = dir_.filePath(name);
    PcapngExport task(log.store, log.pairs, pair);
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

namespace {

PairEndpoints::IPv6Bytes ipv6Bytes(std::initializer_list<quint8> head, quint8 last)
{
    PairEndpoints::IPv6Bytes bytes{};
    std::copy(head.begin(), head.end(), bytes.begin());
    bytes[15] = last;
    return bytes;
}

} // namespace

void TestPcapngExport::ipv6PairsAreIPv6Packets()
{
    PairedLog& log = *newLog();
    // Pair 1: both ends IPv6. Pair 2: an IPv4 local peer and an IPv6 remote, whose conversation
    // shows the local peer at its IPv4-mapped address. Pair 3: both IPv4, IPv4 packets. Pair 4:
    // an IPv6 local peer whose remote was never reached.
    PairEndpoints both;
    both.localKnown = both.localIPv6 = true;
    both.localAddress6 = ipv6Bytes({}, 1);
    both.localPort = 40001;
    both.remoteKnown = both.remoteIPv6 = true;
    both.remoteAddress6 = ipv6Bytes({0x20, 0x01, 0x0D, 0xB8}, 0x25);
    // Ports no dissector claims, so that the random bytes are shown as plain data.
    both.remotePort = 47001;
    PairEndpoints mixed;
    mixed.localKnown = true;
    mixed.localAddress = 0x7F000001;
    mixed.localPort = 40002;
    mixed.remoteKnown = mixed.remoteIPv6 = true;
    mixed.remoteAddress6 = ipv6Bytes({}, 1);
    mixed.remotePort = 47002;
    const PairEndpoints plain{0x7F000001, 40003, true, 0x7F000001, 47003, true};
    PairEndpoints unreached;
    unreached.localKnown = unreached.localIPv6 = true;
    unreached.localAddress6 = ipv6Bytes({}, 1);
    unreached.localPort = 40004;
    log.pairs.setEndpoints(1, both);
    log.pairs.setEndpoints(2, mixed);
    log.pairs.setEndpoints(3, plain);
    log.pairs.setEndpoints(4, unreached);

    QRandomGenerator random(23);
    QList<QByteArray> up, down;
    qint64 time = 1'766'397'600'000'000;
    for (quint32 pair = 1; pair <= 3; ++pair) {
        add(log, "Connection Opened", false, {pair}, {}, ++time);
        up.append(randomBytes(random, 70000 + pair));
        down.append(randomBytes(random, 1000 * pair));
        add(log, "From Local", false, {pair, StreamDirection::Upstream}, up.last(), ++time);
        add(log, "From Remote", false, {pair, StreamDirection::Downstream}, down.last(), ++time);
    }
    add(log, "Error: Remote not reached", false, {4}, "Remote not reached: refused", ++time,
        EntryKind::Notice);
    for (quint32 pair = 1; pair <= 4; ++pair)
        add(log, "Connection Closed", false, {pair, StreamDirection::End}, {}, ++time);

    const QString capture = exportTo(log, QStringLiteral("ipv6.pcapng"));
    QVERIFY(!capture.isEmpty());
    QString error;
    QCOMPARE(CountTcpStreams(capture, &error), 4);
    const int packets = CountPackets(capture, QStringLiteral("frame"), &error);
    QVERIFY(packets > 0);
    const int v4 = CountPackets(capture, QStringLiteral("ip"), &error);
    const int v6 = CountPackets(capture, QStringLiteral("ipv6"), &error);
    QVERIFY(v4 > 0 && v6 > 0);
    QCOMPARE(v4 + v6, packets);
    // Every TCP checksum right (IPv6 has no header checksum), and nothing the analyser's TCP
    // analysis or its expert remarks on.
    QCOMPARE(CountPackets(capture, QStringLiteral("tcp.checksum.status == 1"), &error), packets);
    QCOMPARE(CountPackets(capture,
                          QStringLiteral("tcp.checksum.status == 0 || ip.checksum.status == 0 || "
                                         "tcp.analysis.flags || _ws.expert.severity >= warning"),
                          &error),
             0);
    const QStringList nodes0{QStringLiteral("[::1]:40001"),
                             QStringLiteral("[::ffff:127.0.0.1]:40002"),
                             QStringLiteral("127.0.0.1:40003"), QStringLiteral("[::1]:40004")};
    const QStringList nodes1{QStringLiteral("[2001:db8::25]:47001"), QStringLiteral("[::1]:47002"),
                             QStringLiteral("127.0.0.1:47003"), QStringLiteral("[2001:db8::2]:9")};
    for (int i = 0; i < 4; ++i) {
        FollowedStream followed;
        QVERIFY2(FollowTcpStream(capture, i, &followed, &error), qPrintable(error));
        QCOMPARE(followed.node0, nodes0[i]);
        QCOMPARE(followed.node1, nodes1[i]);
        QVERIFY(followed.missing.isEmpty());
        if (i < 3) {
            QVERIFY(followed.fromNode0 == up[i]);
            QVERIFY(followed.fromNode1 == down[i]);
        }
    }
}

// Exported while one pair is shown alone, the capture holds that pair's conversation only, whole,
// with the other pairs' entries between its own left out.
void TestPcapngExport::onlyThePairShown()
{
    QRandomGenerator random(23);
    PairedLog& log = *newLog();
    QList<PairTraffic> pairs(3);
    for (int i = 0; i < pairs.size(); ++i) {
        pairs[i].pair = quint32(5 + i);
        pairs[i].endpoints = {0x7F000001, quint16(41000 + i), true, 0x7F000002, 110, true};
        log.pairs.setEndpoints(pairs[i].pair, pairs[i].endpoints);
    }
    qint64 time = 1'766'397'600'000'000;
    for (const PairTraffic& p : pairs)
        add(log, "Connection Opened", false, {p.pair}, {}, ++time);
    for (int round = 0; round < 40; ++round) {
        PairTraffic& p = pairs[random.bounded(int(pairs.size()))];
        const QByteArray up = randomBytes(random, 1 + random.bounded(3000));
        add(log, "From Local", false, {p.pair, StreamDirection::Upstream}, up, ++time);
        p.upstream += up;
        const QByteArray down = randomBytes(random, random.bounded(3000));
        add(log, "From Remote", false, {p.pair, StreamDirection::Downstream}, down, ++time);
        p.downstream += down;
    }
    for (const PairTraffic& p : pairs)
        add(log, "Connection Closed", false, {p.pair, StreamDirection::End}, {}, ++time);

    const PairTraffic& shown = pairs[1];
    const QString capture = exportTo(log, QStringLiteral("one-pair.pcapng"), shown.pair);
    QVERIFY(!capture.isEmpty());
    QString error;
    QCOMPARE(CountTcpStreams(capture, &error), 1);
    FollowedStream followed;
    QVERIFY2(FollowTcpStream(capture, 0, &followed, &error), qPrintable(error));
    QCOMPARE(followed.node0, endpointText(shown.endpoints.localAddress, shown.endpoints.localPort));
    QVERIFY(followed.missing.isEmpty());
    QVERIFY(followed.fromNode0 == shown.upstream);
    QVERIFY(followed.fromNode1 == shown.downstream);
}

QTEST_GUILESS_MAIN(TestPcapngExport)
#include "tst_pcapngexport.moc"
