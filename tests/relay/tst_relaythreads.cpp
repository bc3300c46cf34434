// The relay on threads of its own, seen from outside as a user and the peers see it: pairs spread
// over the threads by their load, Cancel with a thousand pairs over four threads, LineMode switched
// while a hundred pairs stream, and the end of the program with data in flight on every thread.
// The entries are taken by a receiver that may be called from several threads at once, so that
// these tests follow the relay alone; the pairs are never looked into from the test's thread.

#include "RelayFixture.h"

#include "EntryWriter.h"
#include "ProgramObjects.h"
#include "StatusPanels.h"
#include "TLog.h"
#include "TMain.h"
#include "TWSocketServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QMutex>
#include <QPushButton>
#include <QtTest>

#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kThreads = 4;

// Every entry the relay writes, in the order the writers handed them over, from any thread.
class EntryRecorder
{
public:
    EntryRecorder()
    {
        SetLogEntryReceiver({[this](const LogEntry& e) {
                                 QMutexLocker locker(&lock_);
                                 entries_.push_back(e);
                             },
                             [](quint32, const PairEndpoints&) {}});
    }
    ~EntryRecorder() { SetLogEntryReceiver({}); }
    EntryRecorder(const EntryRecorder&) = delete;
    EntryRecorder& operator=(const EntryRecorder&) = delete;

    qsizetype count() const
    {
        QMutexLocker locker(&lock_);
        return qsizetype(entries_.size());
    }
    qsizetype titled(const QByteArray& Title) const
    {
        QMutexLocker locker(&lock_);
        return std::count_if(entries_.begin(), entries_.end(),
                             [&](const LogEntry& e) { return e.title == Title; });
    }
    // The data of every entry titled Title, joined per pair in the order written.
    QMap<quint32, QByteArray> joinedByPair(const QByteArray& Title) const
    {
        QMutexLocker locker(&lock_);
        QMap<quint32, QByteArray> joined;
        for (const LogEntry& e : entries_)
            if (e.title == Title)
                joined[e.origin.pair] += e.data;
        return joined;
    }
    // The data of every entry titled Title, in the order written.
    QList<QByteArray> dataTitled(const QByteArray& Title) const
    {
        QMutexLocker locker(&lock_);
        QList<QByteArray> all;
        for (const LogEntry& e : entries_)
            if (e.title == Title)
                all.append(e.data);
        return all;
    }
    // The titles of each pair in the order written.
    QMap<quint32, QList<QByteArray>> titlesByPair() const
    {
        QMutexLocker locker(&lock_);
        QMap<quint32, QList<QByteArray>> titles;
        for (const LogEntry& e : entries_)
            titles[e.origin.pair].append(e.title);
        return titles;
    }

private:
    mutable QMutex lock_;
    std::vector<LogEntry> entries_;
};

bool isIdle()
{
    return Main->ListenTag() == 0 && Main->ListenBtn->text() == QLatin1String("Listen") &&
           Main->LocalPoort->isEnabled() && Main->RemoteAddr->isEnabled() &&
           Main->RemotePort->isEnabled();
}

// Four descriptors per pair live in this one process: both peers and both sides of the relay.
bool raiseDescriptorLimit(rlim_t Needed)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur >= Needed)
        return true;
    limit.rlim_cur = std::min(Needed, limit.rlim_max);
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= Needed;
}

// The names of this process's threads, as the system shows them.
QStringList threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names.append(QString::fromUtf8(comm.readAll()).trimmed());
    }
    return names;
}

std::vector<std::unique_ptr<RawPeer>> connectMany(quint16 Port, int Count)
{
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < Count; ++i)
        peers.push_back(RawPeer::connectTo(Port));
    return peers;
}

// The stream of pair Index: a line naming the pair, then numbered lines of varying length.
QByteArray pairStream(int Index, qsizetype Size)
{
    QByteArray stream = QByteArrayLiteral("pair ") + QByteArray::number(Index) + "\r\n";
    for (int line = 0; stream.size() < Size; ++line) {
        stream += QByteArray::number(Index) + ':' + QByteArray::number(line) + ' ';
        stream += QByteArray((line * 37 + Index) % 300, char('a' + line % 26));
        stream += "\r\n";
    }
    return stream;
}

} // namespace

class TestRelayThreads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pairsSpreadOverNamedThreads();
    void cancelResetsThousandPairsOnEveryThread();
    void lineModeSwitchedWhilePairsStream();
    void exitWithDataInFlightOnEveryThread();
};

void TestRelayThreads::initTestCase()
{
    QVERIFY(raiseDescriptorLimit(4 * 1000 + 200));
}

void TestRelayThreads::pairsSpreadOverNamedThreads()
{
    EntryRecorder recorder;
    RawListener remote(64);
    remote.Echo = true;
    RelayFixture app(kThreads);
    QCOMPARE(Main->RelayThreadCount(), kThreads);
    for (int n = 1; n <= kThreads; ++n)
        QVERIFY2(threadNames().contains(QStringLiteral("relay %1").arg(n)),
                 qPrintable(threadNames().join(QLatin1Char(','))));
    QVERIFY(app.listen(QStringLiteral("127.0.0.1"), remote.port()));

    // One at a time: each new pair goes to the thread with the fewest, the lowest on a tie.
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 2 * kThreads; ++i) {
        peers.push_back(RawPeer::connectTo(app.localPort));
        QVERIFY(waitFor([&] { return recorder.titled("Connection Opened") == i + 1; }));
        std::vector<int> expected(kThreads, i / kThreads);
        for (int t = 0; t <= i % kThreads; ++t)
            ++expected[size_t(t)];
        QCOMPARE(WSocketServer->ClientThreadLoads(), expected);
    }
    QVERIFY(waitFor([&] { return Main->StatusBar->PanelText(1) == QLatin1String("8"); }));
    QCOMPARE(Main->StatusBar->PanelText(3), QStringLiteral("127.0.0.1"));

    // Every pair relays both ways from its thread.
    for (size_t i = 0; i < peers.size(); ++i)
        peers[i]->write("ping " + QByteArray::number(int(i)));
    QVERIFY(waitFor([&] {
        for (size_t i = 0; i < peers.size(); ++i)
            if (peers[i]->received != "ping " + QByteArray::number(int(i)))
                return false;
        return true;
    }));

    // A pair that ends frees its place: the next one goes there.
    peers[1]->close(true);
    QVERIFY(waitFor([&] { return recorder.titled("Connection Closed") == 1; }));
    QVERIFY(waitFor([&] { return WSocketServer->ClientThreadLoads()[1] == 1; }));
    peers.push_back(RawPeer::connectTo(app.localPort));
    QVERIFY(waitFor([&] { return recorder.titled("Connection Opened") == 9; }));
    QCOMPARE(WSocketServer->ClientThreadLoads(), std::vector<int>(kThreads, 2));
    QVERIFY(waitFor([&] { return Main->StatusBar->PanelText(1) == QLatin1String("8"); }));
}

void TestRelayThreads::cancelResetsThousandPairsOnEveryThread()
{
    constexpr int kPairs = 1000;
    EntryRecorder recorder;
    RawListener remote(1024);
    remote.Echo = true;
    RelayFixture app(kThreads);
    QVERIFY(app.listen(QStringLiteral("127.0.0.1"), remote.port()));
    std::vector<std::unique_ptr<RawPeer>> peers = connectMany(app.localPort, kPairs);
    QVERIFY(waitFor([&] { return recorder.titled("Connection Opened") == kPairs; }));
    QCOMPARE(app.pairCount(), kPairs);
    QCOMPARE(WSocketServer->ClientThreadLoads(), std::vector<int>(kThreads, kPairs / kThreads));
    QVERIFY(waitFor([&] { return Main->StatusBar->PanelText(1) == QString::number(kPairs); }));

    QStringList counts;
    QObject::connect(Main->StatusBar, &StatusPanels::PanelTextChanged,
                     [&](int i, const QString& t) {
                         if (i == 1)
                             counts.append(t);
                     });
    app.clickListen();
    // The window is idle when the click returns, whatever the threads are doing.
    QVERIFY(isIdle());

    QVERIFY(waitFor([&] {
        return std::all_of(peers.begin(), peers.end(), [](const auto& p) { return p->eof; });
    }));
    for (const auto& peer : peers)
        QVERIFY(peer->resetSeen());
    QVERIFY(app.waitForPairs(0));
    QVERIFY(waitFor([&] { return recorder.titled("Connection Closed") == kPairs; }));
    QVERIFY(waitFor([&] { return Main->StatusBar->PanelText(1) == QLatin1String("0"); }));
    QCOMPARE(Main->StatusBar->PanelText(3), QString());
    QCOMPARE(WSocketServer->ClientThreadLoads(), std::vector<int>(kThreads, 0));
    // The count only falls.
    for (qsizetype i = 1; i < counts.size(); ++i)
        QVERIFY(counts[i].toInt() <= counts[i - 1].toInt());
    QVERIFY(isIdle());
    QVERIFY(app.errorBoxes.isEmpty());

    // Listening again on the same port at once serves new pairs: the port was given up when the
    // click returned, whatever the listener's thread was doing.
    const quint16 port = app.localPort;
    app.clickListen();
    app.clickListen();
    QVERIFY(isIdle());
    app.clickListen();
    QCOMPARE(Main->ListenTag(), 1);
    QVERIFY2(app.errorBoxes.isEmpty(), qPrintable(app.errorBoxes.join(QLatin1Char('\n'))));
    auto again = RawPeer::connectTo(port);
    again->write("after the cancel");
    QVERIFY(waitFor([&] { return again->received == "after the cancel"; }));
}

void TestRelayThreads::lineModeSwitchedWhilePairsStream()
{
    constexpr int kPairs = 100;
    constexpr qsizetype kStreamBytes = 96 * 1024;
    constexpr int kRounds = 24;
    EntryRecorder recorder;
    RawListener remote(256);
    RelayFixture app(kThreads);
    QVERIFY(app.listen(QStringLiteral("127.0.0.1"), remote.port()));
    std::vector<std::unique_ptr<RawPeer>> peers = connectMany(app.localPort, kPairs);
    QVERIFY(waitFor([&] { return recorder.titled("Connection Opened") == kPairs; }));
    QCOMPARE(WSocketServer->ClientThreadLoads(), std::vector<int>(kThreads, kPairs / kThreads));

    std::vector<QByteArray> streams;
    for (int i = 0; i < kPairs; ++i)
        streams.push_back(pairStream(i, kStreamBytes));
    // Each round hands every peer a piece that ends inside a line, then switches the mode, so that
    // switches find held rests, lines cut between reads and chunks under way on every thread.
    bool lineMode = false;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kPairs; ++i) {
            const qsizetype from = streams[size_t(i)].size() * round / kRounds;
            const qsizetype to = streams[size_t(i)].size() * (round + 1) / kRounds;
            peers[size_t(i)]->write(streams[size_t(i)].mid(from, to - from));
        }
        lineMode = !lineMode;
        Main->SetLineMode(lineMode);
        QVERIFY(waitFor([&] {
            return std::all_of(peers.begin(), peers.end(),
                               [](const auto& p) { return p->unsent() == 0; });
        }));
    }
    for (const auto& peer : peers)
        peer->shutdownWrite();
    QVERIFY(waitFor([&] {
        return remote.peers.size() == size_t(kPairs) &&
               std::all_of(remote.peers.begin(), remote.peers.end(),
                           [](const auto& p) { return p->eof; });
    }));

    // Each far peer got one pair's stream exactly: nothing lost, repeated or reordered.
    QMap<QByteArray, QByteArray> arrived;
    for (const auto& far : remote.peers)
        arrived[far->received.left(far->received.indexOf("\r\n"))] = far->received;
    QCOMPARE(arrived.size(), kPairs);
    for (int i = 0; i < kPairs; ++i)
        QVERIFY2(arrived.value("pair " + QByteArray::number(i)) == streams[size_t(i)],
                 qPrintable(QStringLiteral("pair %1").arg(i)));

    // And each pair's "From Local" entries hold the same stream, in order.
    const QMap<quint32, QByteArray> logged = recorder.joinedByPair("From Local");
    QCOMPARE(logged.size(), kPairs);
    QMap<QByteArray, QByteArray> byName;
    for (const QByteArray& data : logged)
        byName[data.left(data.indexOf("\r\n"))] = data;
    for (int i = 0; i < kPairs; ++i)
        QVERIFY2(byName.value("pair " + QByteArray::number(i)) == streams[size_t(i)],
                 qPrintable(QStringLiteral("logged pair %1").arg(i)));
    // Both modes were in force: chunks of one whole line each, and chunks of several lines.
    qsizetype oneLine = 0;
    qsizetype severalLines = 0;
    for (const QByteArray& data : recorder.dataTitled("From Local")) {
        const qsizetype ends = data.count("\r\n");
        if (ends == 1 && data.endsWith("\r\n"))
            ++oneLine;
        else if (ends > 1)
            ++severalLines;
    }
    QVERIFY(oneLine > 0);
    QVERIFY(severalLines > 0);
    // Every pair's entries begin with its opening.
    for (const QList<QByteArray>& titles : recorder.titlesByPair())
        QCOMPARE(titles.first(), QByteArray("Connection Opened"));
}

void TestRelayThreads::exitWithDataInFlightOnEveryThread()
{
    constexpr int kPairs = 4 * kThreads;
    EntryRecorder recorder;
    RawListener remote(64);
    remote.Echo = true;
    auto app = std::make_unique<RelayFixture>(kThreads);
    QVERIFY(app->listen(QStringLiteral("127.0.0.1"), remote.port()));
    std::vector<std::unique_ptr<RawPeer>> peers = connectMany(app->localPort, kPairs);
    QVERIFY(waitFor([&] { return recorder.titled("Connection Opened") == kPairs; }));
    QCOMPARE(WSocketServer->ClientThreadLoads(), std::vector<int>(kThreads, kPairs / kThreads));

    // Far more than the buffers on the way hold, so that every pair is busy when the end comes.
    const QByteArray bulk(8 << 20, 'x');
    for (const auto& peer : peers)
        peer->write(bulk);
    QVERIFY(waitFor([&] {
        return std::all_of(peers.begin(), peers.end(),
                           [](const auto& p) { return p->receivedTotal > 0; });
    }));
    QVERIFY(std::any_of(peers.begin(), peers.end(),
                        [&](const auto& p) { return p->receivedTotal < bulk.size(); }));

    // The end of the program as main() has it: the flag, the relay stopped, then the windows.
    ApplicationTerminating = true;
    Main->StopRelay();
    const qsizetype atStop = recorder.count();
    // The threads have been joined; the system forgets their names a moment after they return.
    QVERIFY(waitFor([] {
        const QStringList names = threadNames();
        return std::none_of(names.begin(), names.end(),
                            [](const QString& n) { return n.startsWith(QLatin1String("relay ")); });
    }));
    app->shutDown();
    app.reset();
    settle();
    QCOMPARE(recorder.count(), atStop);
    QCOMPARE(recorder.titled("Connection Closed"), 0);
    // The peers see their connections go.
    QVERIFY(waitFor([&] {
        return std::all_of(peers.begin(), peers.end(),
                           [](const auto& p) { return p->eof || p->error != 0; });
    }));
}

QTEST_MAIN(TestRelayThreads)
#include "tst_relaythreads.moc"
