// A thousand pairs through the relay at once: random sizes both ways from one byte to 8 MiB,
// random pauses on every side, and every combination of half-close and close. Every byte must
// arrive intact (SHA-256 per direction per pair), each pair's "From" entries must hold exactly
// the bytes its peers sent, and once all pairs are gone the relay must hold no more descriptors
// and no more memory than before.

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
#include <QHash>

#include <QAction>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

std::vector<PairScript> loadPlan(int Pairs, qint64 MaxBytes, uint64_t Seed)
{
    Dice dice(Seed);
    std::vector<PairScript> plan(static_cast<size_t>(Pairs));
    for (int i = 0; i < Pairs; ++i) {
        PairScript& p = plan[size_t(i)];
        p.Local.Seed = Seed * 1000003 + uint64_t(i) * 2 + 1;
        p.Remote.Seed = Seed * 1000003 + uint64_t(i) * 2 + 2;
        p.Local.SendSize = dice.logUniform(1, MaxBytes);
        p.Remote.SendSize = dice.logUniform(1, MaxBytes);
        p.Local.ExpectSize = p.Remote.SendSize;
        p.Remote.ExpectSize = p.Local.SendSize;
        p.Local.HalfClose = dice.chance(50);
        p.Remote.HalfClose = dice.chance(50);
        p.Local.StartDelayMs = int(dice.between(0, 200));
        p.Remote.StartDelayMs = int(dice.between(0, 200));
        for (PeerScript* s : {&p.Local, &p.Remote}) {
            s->PausePercent = 2;
            s->MaxPauseMs = 40;
        }
    }
    return plan;
}

bool waitForDriver(const PeerDriver& driver, int TimeoutMs)
{
    return WaitUntil([&] { return driver.finished(); }, TimeoutMs);
}

} // namespace

class TestRelayLoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void thousandPairsBothWays();
};

void TestRelayLoad::initTestCase()
{
    // Two descriptors per pair in the relay and two in the peers: the usual soft limit of 1,024
    // is far too small for this test, which is the relay's own start-up step as well.
    ProcessProbe::setDescriptorLimit(1 << 20);
    QVERIFY(ProcessProbe::descriptorLimit() >= 4 * LoadSettings::pairs() + 200);
}

void TestRelayLoad::thousandPairsBothWays()
{
    const int pairs = LoadSettings::pairs();
    const qint64 maxBytes = LoadSettings::maxStreamBytes();
    PeerDriver driver;
    RelayFixture app(LoadSettings::relayThreads());
    PairTracker tracker;
    // Wrapped before the listener starts, so that the relay's threads see it from the first pair.
    tracker.attach();
    const quint16 port = app.listen(kLoopback, driver.remotePort());
    QVERIFY(port);
    // A pair's last entry is written just after the listener has let it go.
    const auto allClosed = [&] {
        return tracker.titleCounts().value("Connection Closed") == qint64(tracker.pairCount());
    };

    // One pair first, so that whatever the program sets up on first use is there before the
    // descriptors and the memory are counted.
    driver.run(port, loadPlan(1, 1000, 1), DriverOptions{});
    QVERIFY(waitForDriver(driver, 30000));
    QVERIFY(WaitUntil([&] { return app.pairCount() == 0 && allClosed(); }, 30000));
    Log->Clear1->trigger();
    ProcessProbe::releaseFreeMemory();
    const int descriptorsBefore = ProcessProbe::openSockets();
    const qint64 memoryBefore = ProcessProbe::residentBytes();

    const std::vector<PairScript> plan = loadPlan(pairs, maxBytes, 20261222);
    qint64 planned = 0;
    for (const PairScript& p : plan)
        planned += p.Local.SendSize + p.Remote.SendSize;

    DriverOptions options;
    options.Concurrency = pairs;
    options.HoldUntilAllOpen = true;
    options.DistinctSources = true;
    options.TimeoutMs = LoadSettings::waitMs(240000);
    const int trackedBefore = int(tracker.pairCount());
    QElapsedTimer clock;
    clock.start();
    driver.run(port, plan, options);
    double openedAfter = 0;
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, [&] {
        if (openedAfter == 0 && driver.pairsOpened() == pairs)
            openedAfter = clock.elapsed() / 1000.0;
    });
    progress.start(10);
    QVERIFY(waitForDriver(driver, options.TimeoutMs + 30000));
    progress.stop();
    const double seconds = clock.elapsed() / 1000.0;
    QVERIFY2(
        !driver.timedOut(),
        qPrintable(
            QStringLiteral("%1 of %2 pairs finished in time").arg(driver.pairsDone()).arg(pairs)));
    QVERIFY(WaitUntil([&] { return app.pairCount() == 0 && allClosed(); }, 30000));
    QCOMPARE(driver.strayRemotes(), 0);

    // Every byte both ways, by hash, and the log's entries of each pair.
    const PairCheckResult checked = CheckWholePairs(
        plan, driver.outcomes(), PairLogsFrom(tracker, size_t(trackedBefore)), true);
    QVERIFY2(checked.failures == 0, qPrintable(checked.text()));
    QCOMPARE(tracker.unattributedFrom(), 0);
    QCOMPARE(tracker.titleCounts().value("Connection Closed"), pairs + trackedBefore);
    QCOMPARE(LostLogEntries(), 0);

    // The log's store holds the same bytes as the entries that went to it, once the window has
    // taken the relay threads' last entries into what it shows.
    qint64 stored = 0;
    const LogStore& store = app.store();
    QVERIFY(WaitUntil([&] { return !store.behind(); }, 30000));
    for (qsizetype i = 0; i < store.entryCount(); ++i)
        if (store.entry(i).title.startsWith("From "))
            stored += store.entryData(i).size();
    QCOMPARE(stored, planned);

    // One order for the whole log, whichever thread wrote: times never go back, and each pair's
    // entries run from its opening to its close.
    QHash<quint32, QByteArray> lastTitle;
    QHash<quint32, int> opened;
    qint64 previousTime = 0;
    for (qsizetype i = 0; i < store.entryCount(); ++i) {
        const StoredEntry e = store.entry(i);
        QVERIFY2(e.timeUs >= previousTime, qPrintable(QStringLiteral("entry %1").arg(i)));
        previousTime = e.timeUs;
        const quint32 pair = e.origin.pair;
        if (pair == 0)
            continue;
        if (e.title == "Connection Opened") {
            QVERIFY2(!lastTitle.contains(pair), qPrintable(QStringLiteral("pair %1").arg(pair)));
            ++opened[pair];
        } else {
            QVERIFY2(lastTitle.contains(pair) && lastTitle.value(pair) != "Connection Closed",
                     qPrintable(QStringLiteral("pair %1: %2 after %3")
                                    .arg(pair)
                                    .arg(QString::fromLatin1(e.title))
                                    .arg(QString::fromLatin1(lastTitle.value(pair)))));
        }
        lastTitle[pair] = e.title;
    }
    QCOMPARE(opened.size(), pairs);
    for (auto it = lastTitle.cbegin(); it != lastTitle.cend(); ++it)
        QCOMPARE(it.value(), QByteArray("Connection Closed"));

    // Everything closed: the descriptors are those of before, and so is the memory once the
    // log has been cleared.
    QVERIFY(WaitUntil([&] { return ProcessProbe::openSockets() == descriptorsBefore; }, 10000));
    Log->Clear1->trigger();
    IdleFor(100);
    ProcessProbe::releaseFreeMemory();
    const qint64 memoryAfter = ProcessProbe::residentBytes();
    qInfo("load: all pairs open after %.1f s", openedAfter);
    qInfo("load: %d pairs, %d at once, %lld bytes (%.1f MiB) in %.1f s, %.0f MiB/s, 0 bytes "
          "lost; resident memory %lld MiB before, %lld MiB after",
          pairs, tracker.peakLivePairs(), static_cast<long long>(planned), planned / 1048576.0,
          seconds, planned / 1048576.0 / seconds, static_cast<long long>(memoryBefore >> 20),
          static_cast<long long>(memoryAfter >> 20));
    QCOMPARE(tracker.peakLivePairs(), pairs);
    if (!ProcessProbe::memoryIsQuarantined())
        QVERIFY2(memoryAfter < memoryBefore + (64 << 20),
                 qPrintable(QStringLiteral("%1 MiB before, %2 MiB after")
                                .arg(memoryBefore >> 20)
                                .arg(memoryAfter >> 20)));
}

QTEST_MAIN(TestRelayLoad)
#include "tst_relayload.moc"
