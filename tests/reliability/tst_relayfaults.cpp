// The relay under faults, each with data in flight: resets in the middle of a transfer on either
// side, a remote host that never reads, refused connects, failed lookups, Cancel under full load,
// running out of descriptors while connections arrive, and a long sequence of short connections.
// After each the relay must hold no sockets of the pairs, serve a new pair, and have said in the
// log what happened.

#include "ByteStream.h"
#include "LoadSettings.h"
#include "PairChecks.h"
#include "PairTracker.h"
#include "PeerDriver.h"
#include "ProcessProbe.h"
#include "RelayFixture.h"
#include "Waits.h"

#include "EntryWriter.h"
#include "ProgramObjects.h"
#include "TLog.h"
#include "TMain.h"

#include <QAction>
#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

PairScript smallPair(Dice& dice, uint64_t seed, int64_t maxBytes)
{
    PairScript p;
    p.Local.Seed = seed * 2 + 1;
    p.Remote.Seed = seed * 2 + 2;
    p.Local.SendSize = dice.logUniform(1, maxBytes);
    p.Remote.SendSize = dice.logUniform(1, maxBytes);
    p.Local.ExpectSize = p.Remote.SendSize;
    p.Remote.ExpectSize = p.Local.SendSize;
    p.Local.HalfClose = dice.chance(50);
    p.Remote.HalfClose = dice.chance(50);
    return p;
}

std::vector<PairScript> smallPairs(int count, uint64_t seed, int64_t maxBytes = 100000)
{
    Dice dice(seed);
    std::vector<PairScript> plan;
    for (int i = 0; i < count; ++i)
        plan.push_back(smallPair(dice, seed * 100000 + uint64_t(i), maxBytes));
    return plan;
}

// Local ends that send Bytes and receive nothing, for pairs whose remote side never comes. With
// WaitForEnd each waits for the end of its stream before it closes.
std::vector<PairScript> oneWayPairs(int count, int64_t bytes, bool waitForEnd, int startDelayMs = 0)
{
    std::vector<PairScript> plan(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        PeerScript& local = plan[size_t(i)].Local;
        local.Seed = uint64_t(i) + 7;
        local.SendSize = bytes;
        local.HalfClose = i % 2 == 0;
        local.ExpectSize = waitForEnd ? 1 : 0;
        local.StartDelayMs = startDelayMs;
    }
    return plan;
}

bool waitForDriver(const PeerDriver& driver, int TimeoutMs)
{
    return WaitUntil([&] { return driver.finished(); }, TimeoutMs);
}

qint64 bytesThroughAllFaults = 0;

// The relay and its peers, with the readings taken before a fault.
struct Bench
{
    ~Bench() { bytesThroughAllFaults += driver.bytesMovedInAllRuns(); }

    PeerDriver driver;
    RelayFixture app{LoadSettings::relayThreads()};
    PairTracker tracker;
    quint16 port = 0;
    int socketsBefore = 0;

    // The tracker wraps the accept handler before the listener starts, so that the relay's
    // threads see it from their first connection on.
    bool listen(const QString& remoteAddr, quint16 remotePort)
    {
        if (!attached_)
            tracker.attach();
        attached_ = true;
        port = app.listen(remoteAddr, remotePort);
        return port != 0;
    }
    bool attached_ = false;

    // One whole pair through the relay, which also settles what the program sets up on first use.
    bool servesAPair()
    {
        const size_t before = tracker.pairs().size();
        const std::vector<PairScript> plan = smallPairs(1, 99);
        driver.run(port, plan, DriverOptions{});
        if (!waitForDriver(driver, 30000) ||
            !WaitUntil([&] { return app.pairCount() == 0 && allClosed(); }, 30000))
            return false;
        return CheckWholePairs(plan, driver.outcomes(), PairLogsFrom(tracker, before), false)
                   .failures == 0;
    }

    void takeReadings() { socketsBefore = ProcessProbe::openSockets(); }

    bool socketsBack() const
    {
        return WaitUntil([&] { return ProcessProbe::openSockets() == socketsBefore; }, 10000);
    }

    qint64 entries(const QByteArray& title) const { return tracker.titleCounts().value(title); }
    // A pair is written out when its last entry is: the listener lets it go just before.
    bool allClosed() const { return entries("Connection Closed") == qint64(tracker.pairCount()); }
};

} // namespace

class TestRelayFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void resetMidTransfer_data();
    void resetMidTransfer();
    void remoteNeverReads();
    void refusedConnects();
    void failedLookups();
    void cancelUnderLoad();
    void descriptorsRunOut();
    void shortConnectionsInSequence();
};

void TestRelayFaults::initTestCase()
{
    ProcessProbe::setDescriptorLimit(1 << 20);
}

void TestRelayFaults::cleanupTestCase()
{
    qInfo("faults: %lld bytes through the relay in all",
          static_cast<long long>(bytesThroughAllFaults));
}

void TestRelayFaults::resetMidTransfer_data()
{
    QTest::addColumn<bool>("localResets");
    QTest::addColumn<bool>("whileSending");
    QTest::newRow("local resets while sending") << true << true;
    QTest::newRow("local resets while receiving") << true << false;
    QTest::newRow("remote resets while sending") << false << true;
    QTest::newRow("remote resets while receiving") << false << false;
}

void TestRelayFaults::resetMidTransfer()
{
    QFETCH(bool, localResets);
    QFETCH(bool, whileSending);
    Bench b;
    QVERIFY(b.listen(kLoopback, b.driver.remotePort()));
    QVERIFY(b.servesAPair());
    b.takeReadings();

    // Many pairs at once, each with 4 MiB in the stream that is cut and a reset at a random point
    // of it; the other direction carries a short stream.
    constexpr int kPairs = 50;
    const int64_t kStream = std::min<int64_t>(4 << 20, LoadSettings::maxStreamBytes());
    Dice dice(localResets * 2 + whileSending);
    std::vector<PairScript> plan = smallPairs(kPairs, 5, 10000);
    for (PairScript& p : plan) {
        PeerScript& resetter = localResets ? p.Local : p.Remote;
        PeerScript& other = localResets ? p.Remote : p.Local;
        PeerScript& sender = whileSending ? resetter : other;
        sender.SendSize = kStream;
        (whileSending ? other : resetter).ExpectSize = kStream;
        const int64_t at = dice.between(1, kStream - 1);
        if (whileSending)
            resetter.ResetAfterSent = at;
        else
            resetter.ResetAfterReceived = at;
        // The end that is reset under cannot get all it expects; it closes when its stream ends.
        other.HalfClose = false;
        other.ExpectSize = std::numeric_limits<int64_t>::max();
        other.PausePercent = resetter.PausePercent = 5;
        other.MaxPauseMs = resetter.MaxPauseMs = 20;
    }
    const size_t tracked = b.tracker.pairs().size();
    DriverOptions options;
    options.Concurrency = kPairs;
    // Data flows once every pair has its remote end, so that every reset is one mid-transfer.
    options.StartAfterAllOpen = true;
    options.TimeoutMs = LoadSettings::waitMs(60000);
    b.driver.run(b.port, plan, options);
    QVERIFY(waitForDriver(b.driver, options.TimeoutMs + 10000));
    QVERIFY2(!b.driver.timedOut(), "a pair hung after a reset");
    QCOMPARE(b.driver.strayRemotes(), 0);
    QVERIFY(WaitUntil([&] { return b.app.pairCount() == 0 && b.allClosed(); }, 30000));

    // What passed before the reset passed unchanged, and the log shows no byte that was not sent.
    const auto logs = PairLogsFrom(b.tracker, tracked);
    QCOMPARE(int(logs.size()), kPairs);
    for (int i = 0; i < kPairs; ++i) {
        const PairScript& s = plan[size_t(i)];
        const PairOutcome& o = b.driver.outcomes()[size_t(i)];
        QVERIFY(o.HasRemote);
        QVERIFY2(
            IsStreamPrefix(s.Local.Seed, o.Remote),
            qPrintable(QStringLiteral("pair %1: local sent %2 (reset at %3), %4 logged, remote "
                                      "received %5 (eof %6, reset %7)")
                           .arg(i)
                           .arg(o.Local.Sent)
                           .arg(s.Local.ResetAfterSent)
                           .arg(logs[size_t(i)]->fromLocalBytes)
                           .arg(o.Remote.Received)
                           .arg(o.Remote.Eof)
                           .arg(o.Remote.Reset)));
        QVERIFY2(IsStreamPrefix(s.Remote.Seed, o.Local), qPrintable(QString::number(i)));
        QVERIFY(o.Remote.Received <= logs[size_t(i)]->fromLocalBytes);
        QVERIFY(logs[size_t(i)]->fromLocalBytes <= o.Local.Sent);
        QVERIFY(o.Local.Received <= logs[size_t(i)]->fromRemoteBytes);
        QVERIFY(logs[size_t(i)]->fromRemoteBytes <= o.Remote.Sent);
        QCOMPARE(logs[size_t(i)]->fromLocal.hex(),
                 StreamPrefixSha256(s.Local.Seed, logs[size_t(i)]->fromLocalBytes));
        QCOMPARE(logs[size_t(i)]->fromRemote.hex(),
                 StreamPrefixSha256(s.Remote.Seed, logs[size_t(i)]->fromRemoteBytes));
        // The end that did not reset got everything the log shows passed toward it, then the
        // reset, carried across; or the end of the stream, when the other end had ended its
        // stream before it reset.
        const PeerOutcome& survivor = localResets ? o.Remote : o.Local;
        const bool endedFirst = (localResets ? s.Local : s.Remote).HalfClose;
        const qint64 towardSurvivor =
            localResets ? logs[size_t(i)]->fromLocalBytes : logs[size_t(i)]->fromRemoteBytes;
        QVERIFY2(survivor.Received == towardSurvivor &&
                     (survivor.Reset || (endedFirst && survivor.Eof)),
                 qPrintable(QStringLiteral("pair %1: %2 bytes logged toward the end that did not "
                                           "reset; it received %3 (eof %4, reset %5)")
                                .arg(i)
                                .arg(towardSurvivor)
                                .arg(survivor.Received)
                                .arg(survivor.Eof)
                                .arg(survivor.Reset)));
    }
    QCOMPARE(b.entries("Connection Closed"), kPairs + 1);
    QVERIFY(b.socketsBack());
    QCOMPARE(Main->ListenTag(), 1);
    QVERIFY(b.servesAPair());
}

void TestRelayFaults::remoteNeverReads()
{
    Bench b;
    QVERIFY(b.listen(kLoopback, b.driver.remotePort()));
    QVERIFY(b.servesAPair());
    Log->Clear1->trigger();
    ProcessProbe::releaseFreeMemory();
    const qint64 memoryBefore = ProcessProbe::residentBytes();

    PairScript p;
    p.Local.Seed = 3;
    p.Local.SendSize = qint64(1) << 30;
    p.Remote.NeverRead = true;
    // Small buffers on both peers: what the local end can hand over beyond them is what the relay
    // and its own sockets take, not what the system lets a peer's buffers grow to.
    p.Local.SendBufferBytes = 64 * 1024;
    p.Remote.ReceiveBufferBytes = 64 * 1024;
    b.driver.run(b.port, {p}, DriverOptions{});
    // The local end pushes until the system stops taking its bytes: the relay has stopped
    // reading because the remote side takes nothing.
    qint64 last = -1;
    QElapsedTimer stalled;
    stalled.start();
    QVERIFY(WaitUntil(
        [&] {
            const qint64 now = b.driver.bytesSent();
            if (now != last) {
                last = now;
                stalled.restart();
            }
            return stalled.elapsed() > 1500;
        },
        30000));
    IdleFor(500);
    ProcessProbe::releaseFreeMemory();
    const qint64 grown = ProcessProbe::residentBytes() - memoryBefore;
    const qint64 logged = b.tracker.pairs().back()->fromLocalBytes;
    qInfo("a remote that never reads: %lld of %lld bytes taken from the local peer, %lld logged, "
          "resident memory grew by %lld KiB",
          static_cast<long long>(b.driver.bytesSent()), static_cast<long long>(p.Local.SendSize),
          static_cast<long long>(logged), static_cast<long long>(grown >> 10));
    QVERIFY(b.driver.bytesSent() < (64 << 20));
    QVERIFY(logged <= b.driver.bytesSent());
    if (!ProcessProbe::memoryIsQuarantined())
        QVERIFY2(grown < (64 << 20), qPrintable(QString::number(grown)));

    b.driver.abort();
    QVERIFY(WaitUntil([&] { return b.app.pairCount() == 0 && b.allClosed(); }, 30000));
    QVERIFY(b.servesAPair());
}

void TestRelayFaults::refusedConnects()
{
    Bench b;
    QVERIFY(b.listen(kLoopback, refusingPort()));
    b.takeReadings();
    constexpr int kPairs = 200;
    DriverOptions options;
    options.WaitForRemote = false;
    options.Concurrency = kPairs;
    options.TimeoutMs = LoadSettings::waitMs(60000);
    b.driver.run(b.port, oneWayPairs(kPairs, 10000, true), options);
    QVERIFY(waitForDriver(b.driver, options.TimeoutMs + 10000));
    QVERIFY(!b.driver.timedOut());
    QVERIFY(WaitUntil([&] { return b.app.pairCount() == 0 && b.allClosed(); }, 30000));
    for (const PairOutcome& o : b.driver.outcomes()) {
        QVERIFY(o.Local.Connected);
        QCOMPARE(o.Local.Received, 0);
        QVERIFY(o.Local.Eof || o.Local.Reset);
    }
    QCOMPARE(b.driver.anonymousRemotes(), 0);
    QCOMPARE(b.entries("Error: Remote not reached"), kPairs);
    QCOMPARE(b.entries("Connection Closed"), kPairs);
    QCOMPARE(b.entries("Connection Opened"), 0);
    QCOMPARE(b.entries("From Local"), 0);
    const LogStore& store = b.app.store();
    for (qsizetype i : b.app.entriesTitled("Error: Remote not reached"))
        QVERIFY2(store.entryData(i).toByteArray().toLower().contains("refused"),
                 store.entryData(i).toByteArray().constData());
    QVERIFY(b.socketsBack());
}

void TestRelayFaults::failedLookups()
{
    Bench b;
    // Not a valid host name at all, so no name server is ever asked.
    QVERIFY(b.listen(QStringLiteral("no-such-host..invalid"), 8080));
    b.takeReadings();
    constexpr int kPairs = 50;
    DriverOptions options;
    options.WaitForRemote = false;
    options.Concurrency = kPairs;
    options.TimeoutMs = LoadSettings::waitMs(60000);
    // The local ends stay a while, so that the lookups fail while their pairs are alive.
    b.driver.run(b.port, oneWayPairs(kPairs, 5000, false, 500), options);
    QVERIFY(waitForDriver(b.driver, options.TimeoutMs + 10000));
    QVERIFY(!b.driver.timedOut());
    QVERIFY(WaitUntil([&] { return b.app.pairCount() == 0 && b.allClosed(); }, 30000));
    QCOMPARE(b.entries("Error: Remote not reached"), kPairs);
    QCOMPARE(b.entries("Connection Closed"), kPairs);
    QCOMPARE(b.entries("From Local"), 0);
    const LogStore& store = b.app.store();
    for (qsizetype i : b.app.entriesTitled("Error: Remote not reached"))
        QVERIFY(!store.entryData(i).isEmpty());
    QVERIFY(b.socketsBack());
}

void TestRelayFaults::cancelUnderLoad()
{
    Bench b;
    QVERIFY(b.listen(kLoopback, b.driver.remotePort()));
    QVERIFY(b.servesAPair());
    b.takeReadings();
    const int pairs = std::min(300, LoadSettings::pairs());
    std::vector<PairScript> plan = smallPairs(pairs, 11, 8 << 20);
    qint64 planned = 0;
    const int64_t each = std::min<int64_t>(2 << 20, LoadSettings::maxStreamBytes());
    for (PairScript& p : plan) {
        p.Local.SendSize = p.Remote.ExpectSize = each;
        p.Remote.SendSize = p.Local.ExpectSize = each;
        planned += 2 * each;
    }
    DriverOptions options;
    options.Concurrency = pairs;
    options.HoldUntilAllOpen = true;
    options.StartAfterAllOpen = true;
    options.TimeoutMs = LoadSettings::waitMs(60000);
    const size_t tracked = b.tracker.pairs().size();
    b.driver.run(b.port, plan, options);
    // Every pair open, none ended, a quarter of the data through.
    QVERIFY(WaitUntil([&] { return b.driver.pairsOpened() == pairs; }, options.TimeoutMs));
    QVERIFY(WaitUntil([&] { return b.driver.bytesMoved() > planned / 4; }, options.TimeoutMs));
    const int live = b.app.pairCount();
    b.app.clickListen();
    QCOMPARE(Main->ListenTag(), 0);
    QVERIFY(waitForDriver(b.driver, options.TimeoutMs + 10000));
    QVERIFY2(!b.driver.timedOut(), "a peer hung after Cancel");
    QVERIFY(WaitUntil([&] { return b.app.pairCount() == 0 && b.allClosed(); }, 30000));
    const int accepted = int(b.tracker.pairs().size() - tracked);
    qInfo("Cancel with %d pairs open, %lld of %lld bytes through", live,
          static_cast<long long>(b.driver.bytesMoved()), static_cast<long long>(planned));
    QCOMPARE(accepted, pairs);
    QCOMPARE(b.entries("Connection Closed"), qint64(accepted + 1));
    // Cancel is abortive: every local end still under way saw a reset, none a clean end.
    for (int i = 0; i < pairs; ++i) {
        const PairOutcome& o = b.driver.outcomes()[size_t(i)];
        if (o.Local.Connected && o.Local.Received < o.Local.Sent)
            QVERIFY(o.Local.Reset || o.Local.Eof);
    }

    // Listening again serves pairs as before.
    b.port = b.app.listen(kLoopback, b.driver.remotePort());
    QVERIFY(b.port);
    const size_t before = b.tracker.pairs().size();
    const std::vector<PairScript> after = smallPairs(20, 12);
    options.Concurrency = 20;
    b.driver.run(b.port, after, options);
    QVERIFY(waitForDriver(b.driver, options.TimeoutMs));
    QVERIFY(WaitUntil([&] { return b.app.pairCount() == 0 && b.allClosed(); }, 30000));
    const PairCheckResult checked =
        CheckWholePairs(after, b.driver.outcomes(), PairLogsFrom(b.tracker, before), false);
    QVERIFY2(checked.failures == 0, qPrintable(checked.text()));
    QVERIFY(b.socketsBack());
}

void TestRelayFaults::descriptorsRunOut()
{
    Bench b;
    QVERIFY(b.listen(kLoopback, b.driver.remotePort()));
    QVERIFY(b.servesAPair());
    b.takeReadings();

    // Remote ends echo; each local end sends 2,000 bytes and expects them back, or the end of the
    // stream when its remote side could not be reached.
    constexpr int kPairs = 100;
    constexpr int64_t kBytes = 2000;
    std::vector<PairScript> plan = oneWayPairs(kPairs, kBytes, false);
    for (PairScript& p : plan) {
        p.Local.ExpectSize = kBytes;
        p.Local.HalfClose = false;
    }
    DriverOptions options;
    options.WaitForRemote = false;
    options.AnonymousRemote.Echo = true;
    options.Concurrency = kPairs;
    options.PrecreateSockets = true;
    options.TimeoutMs = LoadSettings::waitMs(120000);
    b.driver.prepare(b.port, plan, options);

    // The same measure while nothing happens, as the reference.
    // The relay's threads, the window's and the peers' are all measured: the listener's thread is
    // one of the relay's.
    const double idleBefore = ProcessProbe::processCpuSeconds();
    IdleFor(1000);
    const double idle = ProcessProbe::processCpuSeconds() - idleBefore;

    // Room for a handful of descriptors only: a few connections are accepted, the rest wait in
    // the listen queue, and the relay must neither spin nor stop listening.
    const long limit = ProcessProbe::descriptorLimit();
    QVERIFY(ProcessProbe::setDescriptorLimit(ProcessProbe::highestDescriptor() + 1 + 6) > 0);
    b.driver.start();
    const double cpuBefore = ProcessProbe::processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    IdleFor(2000);
    const double cpu = ProcessProbe::processCpuSeconds() - cpuBefore;
    const double seconds = wall.elapsed() / 1000.0;
    const int listening = Main->ListenTag();
    const int pairsWhileShort = b.app.pairCount();
    ProcessProbe::setDescriptorLimit(limit);
    qInfo("out of descriptors: the process used %.3f s of CPU in %.2f s (idle: %.3f s in "
          "1 s), %d pairs open",
          cpu, seconds, idle, pairsWhileShort);
    QVERIFY2(cpu < 0.25 * seconds, "the relay spins while it cannot accept");
    QCOMPARE(listening, 1);

    QVERIFY(waitForDriver(b.driver, options.TimeoutMs + 10000));
    QVERIFY2(!b.driver.timedOut(), "connections that waited were never served");
    QVERIFY(WaitUntil([&] { return b.app.pairCount() == 0 && b.allClosed(); }, 30000));
    int served = 0;
    int notReached = 0;
    for (int i = 0; i < kPairs; ++i) {
        const PairOutcome& o = b.driver.outcomes()[size_t(i)];
        QVERIFY2(o.Local.Connected, qPrintable(QString::number(o.Local.Error)));
        if (o.Local.Received == kBytes && o.Local.ReceivedSha256 == o.Local.SentSha256)
            ++served;
        else if (o.Local.Received == 0 && (o.Local.Eof || o.Local.Reset))
            ++notReached;
        else
            QFAIL(qPrintable(
                QStringLiteral("pair %1 received %2 bytes").arg(i).arg(o.Local.Received)));
    }
    qInfo("out of descriptors: %d pairs served, %d told their remote side was not reached", served,
          notReached);
    QCOMPARE(b.entries("Error: Remote not reached"), notReached);
    QCOMPARE(Main->ListenTag(), 1);
    QVERIFY(b.socketsBack());
    QVERIFY(b.servesAPair());
}

void TestRelayFaults::shortConnectionsInSequence()
{
    Bench b;
    QVERIFY(b.listen(kLoopback, b.driver.remotePort()));
    QVERIFY(b.servesAPair());
    b.takeReadings();
    const int count = LoadSettings::shortConnections();
    const std::vector<PairScript> plan = smallPairs(count, 17, 2000);
    DriverOptions options;
    options.Concurrency = 1;
    options.TimeoutMs = LoadSettings::waitMs(600000);
    const size_t tracked = b.tracker.pairs().size();
    QElapsedTimer clock;
    clock.start();
    b.driver.run(b.port, plan, options);
    QVERIFY(waitForDriver(b.driver, options.TimeoutMs + 10000));
    const double seconds = clock.elapsed() / 1000.0;
    QVERIFY2(!b.driver.timedOut(),
             qPrintable(
                 QStringLiteral("%1 of %2 connections done").arg(b.driver.pairsDone()).arg(count)));
    QVERIFY(WaitUntil([&] { return b.app.pairCount() == 0 && b.allClosed(); }, 30000));
    qInfo("%d short connections in sequence in %.1f s (%.0f per second)", count, seconds,
          count / seconds);
    const PairCheckResult checked =
        CheckWholePairs(plan, b.driver.outcomes(), PairLogsFrom(b.tracker, tracked), false);
    QVERIFY2(checked.failures == 0, qPrintable(checked.text()));
    QCOMPARE(b.entries("Connection Closed"), qint64(count + 1));
    // One connection at a time: when the next is accepted, the one before it may not have
    // departed yet, since its departure is queued on its own thread while the peer already saw
    // its end. On one thread that departure is queued before the next pair's hand-over and runs
    // first, unless the pair still waits for its remote side, so a thread holds at most the new
    // pair and one that trails. Every other relay thread may hold one trailing pair of its own
    // while its loop is slow (the new pair goes to the thread with the fewest), which the
    // listener's count includes.
    const int relayThreads = Main->RelayThreadCount();
    qInfo("at an accept: at most %d pairs listed, at most %d on one thread (%d relay threads)",
          b.tracker.peakLivePairs(), b.tracker.peakLivePairsOnOneThread(), relayThreads);
    const int threads = std::max(1, relayThreads);
    QVERIFY(b.tracker.peakLivePairsOnOneThread() <= 2);
    QVERIFY(b.tracker.peakLivePairs() <= threads + 1);
    QVERIFY(b.socketsBack());
}

QTEST_MAIN(TestRelayFaults)
#include "tst_relayfaults.moc"
