// Bytes through the relay: random data both ways at once in many sizes, raw and in line mode,
// arriving unchanged and logged exactly once; and the flow control that keeps a pair's queues
// bounded when one side sends faster than the other side reads.

#include "BlockedRemote.h"
#include "OpenedPair.h"
#include "RelayFixture.h"

#include "TClient.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

QByteArray sha256(QByteArrayView data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray data(size, Qt::Uninitialized);
    qsizetype i = 0;
    for (; i + 4 <= size; i += 4) {
        const quint32 v = gen.generate();
        memcpy(data.data() + i, &v, 4);
    }
    for (; i < size; ++i)
        data[i] = char(gen.generate());
    return data;
}

// Random lines of random bytes, each ended by CR LF, about Size bytes in all. No line comes near
// the line limit, so line mode forwards every byte.
QByteArray randomLines(qsizetype size, quint32 seed, int maxLine = 3000)
{
    QRandomGenerator gen(seed);
    QByteArray data;
    data.reserve(size + 4096);
    while (data.size() < size) {
        const qsizetype length = gen.bounded(0, maxLine);
        data += randomBytes(length, gen.generate());
        data += "\r\n";
    }
    return data;
}

// Checks that every entry titled Title is one whole line: it ends with CR LF and holds no other.
bool entriesAreLines(const RelayFixture& app, const QByteArray& title)
{
    for (qsizetype i : app.entriesTitled(title)) {
        const QByteArrayView data = app.store().entryData(i);
        if (!data.endsWith("\r\n") || data.indexOf("\r\n") != data.size() - 2)
            return false;
    }
    return true;
}

} // namespace

class TestRelayIntegrity : public QObject
{
    Q_OBJECT

private slots:
    void bothWaysUnchanged_data();
    void bothWaysUnchanged();
    void fastSenderSlowReceiver_data();
    void fastSenderSlowReceiver();
    void pendingDataBoundedWhileConnecting();
    void pendingDataBoundedAfterRemoteGone();
};

void TestRelayIntegrity::bothWaysUnchanged_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("lineMode");
    QTest::addColumn<int>("maxLine");
    const QList<qsizetype> sizes = {1, 17, 1000, 65536 + 3, 300000, 1 << 20, 6 << 20};
    for (bool line : {false, true})
        for (qsizetype size : sizes)
            QTest::addRow("%s %lld", line ? "line" : "raw", static_cast<long long>(size))
                << size << line << 3000;
    // Short lines put thousands of chunks into one read, more than one burst of the relay.
    for (qsizetype size : {qsizetype(65536 + 3), qsizetype(1 << 20)})
        QTest::addRow("short lines %lld", static_cast<long long>(size)) << size << true << 16;
}

void TestRelayIntegrity::bothWaysUnchanged()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, lineMode);
    QFETCH(int, maxLine);
    RawListener remote;
    RelayFixture app;
    OpenedPair p = openPair(app, remote, PairOptions().inLineMode(lineMode));
    QVERIFY(p.opened);

    const quint32 seed = quint32(size) * 2 + (lineMode ? 1 : 0);
    const QByteArray up = lineMode ? randomLines(size, seed, maxLine) : randomBytes(size, seed);
    const QByteArray down = lineMode ? randomLines(size + 5, seed ^ 0x5a5a, maxLine)
                                     : randomBytes(size + 5, seed ^ 0x5a5a);
    p.local->write(up);
    p.far->write(down);
    QVERIFY(waitFor(
        [&] { return p.far->receivedTotal >= up.size() && p.local->receivedTotal >= down.size(); },
        60000));
    settle(50);
    QCOMPARE(sha256(p.far->received), sha256(up));
    QCOMPARE(sha256(p.local->received), sha256(down));
    QCOMPARE(sha256(app.joinedData("From Local")), sha256(up));
    QCOMPARE(sha256(app.joinedData("From Remote")), sha256(down));
    if (lineMode) {
        QVERIFY(entriesAreLines(app, "From Local"));
        QVERIFY(entriesAreLines(app, "From Remote"));
    }

    // The local end reaches the remote peer; the pair ends once the remote side has ended too.
    p.local->close();
    QVERIFY(waitFor([&] { return p.far->eof; }));
    QVERIFY(!p.far->resetSeen());
    p.far->close();
    QVERIFY(app.waitForPairs(0));
    QCOMPARE(app.titles().last(), QByteArray("Connection Closed"));
}

void TestRelayIntegrity::fastSenderSlowReceiver_data()
{
    QTest::addColumn<bool>("towardsRemote");
    QTest::addColumn<bool>("lineMode");
    QTest::newRow("local to remote, raw") << true << false;
    QTest::newRow("remote to local, raw") << false << false;
    QTest::newRow("local to remote, lines") << true << true;
    QTest::newRow("remote to local, lines") << false << true;
}

void TestRelayIntegrity::fastSenderSlowReceiver()
{
    QFETCH(bool, towardsRemote);
    QFETCH(bool, lineMode);
    RawListener remote;
    RelayFixture app;
    OpenedPair p = openPair(app, remote, PairOptions().inLineMode(lineMode));
    QVERIFY(p.opened);

    RawPeer* sender = towardsRemote ? p.local.get() : p.far;
    RawPeer* receiver = towardsRemote ? p.far : p.local.get();
    TClient* relay = p.pair;
    TWSocket* fromSender = towardsRemote ? static_cast<TWSocket*>(relay) : relay->RemoteSocket;
    auto queued = [&]() -> qint64 {
        if (towardsRemote)
            return relay->RemoteSocket->BufferedSendBytes() + relay->PendingData.size();
        return relay->BufferedSendBytes();
    };
    qint64 maxQueued = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { maxQueued = qMax(maxQueued, queued()); });
    sampler.start(1);

    // More than the system's buffers on both connections can hold, so that the sender is pushed
    // back once the relay stops reading.
    const QByteArray data =
        lineMode ? randomLines(64 << 20, 7) : randomBytes(64 << 20, towardsRemote ? 3 : 5);
    receiver->setReading(false);
    sender->write(data);
    // The relay stops reading the sender once its queue has reached the bound. The system may
    // take a part of the queue after that, so what is waited for is a stopped relay with bytes
    // still queued, not the size of the queue.
    QVERIFY(waitFor([&] { return fromSender->ReadingPaused() && queued() > 0; }));
    settle(500);
    QVERIFY2(sender->unsent() > 0, "the sender was never pushed back");
    const qint64 whileBlocked = queued();

    receiver->setReading(true);
    QVERIFY(waitFor([&] { return receiver->receivedTotal >= data.size(); }, 120000));
    sampler.stop();
    maxQueued = qMax(maxQueued, whileBlocked);
    // One read can add at most one read budget to a queue that was just below the bound.
    QVERIFY2(maxQueued < TClient::kQueueBound + TWSocket::kReadBudget,
             qPrintable(QString::number(maxQueued)));
    QCOMPARE(sha256(receiver->received), sha256(data));
    QCOMPARE(sha256(app.joinedData(towardsRemote ? "From Local" : "From Remote")), sha256(data));
}

void TestRelayIntegrity::pendingDataBoundedWhileConnecting()
{
    BlockedRemote remote;
    QVERIFY(remote.blocking());
    RelayFixture app;
    const quint16 port = app.listen(kLoopback, remote.port());
    auto local = RawPeer::connectTo(port);
    QVERIFY(app.waitForPairs(1));
    TClient* relay = app.pair(0);
    const QByteArray data = randomBytes(48 << 20, 11);
    local->write(data);
    QVERIFY(waitFor([&] { return relay->ReadingPaused(); }));
    settle(300);
    QVERIFY(relay->PendingData.size() >= TClient::kQueueBound);
    QVERIFY(relay->PendingData.size() < TClient::kQueueBound + TWSocket::kReadBudget);
    QVERIFY(local->unsent() > 0);
    QCOMPARE(app.store().entryCount(), 0);
    const qsizetype gathered = relay->PendingData.size();

    remote.release();
    QVERIFY(waitFor([&] { return remote.listener.peers.size() == 2; }));
    RawPeer* far = remote.listener.peers[1].get();
    QVERIFY(waitFor([&] { return far->receivedTotal >= data.size(); }, 120000));
    QCOMPARE(sha256(far->received), sha256(data));
    QCOMPARE(sha256(app.joinedData("From Local")), sha256(data));
    // Everything gathered before the connect went as the first entry and the first send.
    const QList<qsizetype> fromLocal = app.entriesTitled("From Local");
    QCOMPARE(app.store().entryData(fromLocal[0]).size(), gathered);
}

void TestRelayIntegrity::pendingDataBoundedAfterRemoteGone()
{
    RelayFixture app;
    const quint16 port = app.listen(kLoopback, refusingPort());
    auto local = RawPeer::connectTo(port);
    QVERIFY(waitFor([&] { return local->eof; }));
    TClient* relay = app.pair(0);
    // Bytes for a remote side that has gone are never forwarded; they are not gathered past the
    // bound, and the local side is still read, so that its close is seen.
    local->write(randomBytes(24 << 20, 13));
    QVERIFY(waitFor([&] { return local->unsent() == 0; }, 60000));
    QVERIFY(relay->PendingData.size() <= TClient::kQueueBound);
    local->shutdownWrite();
    QVERIFY(app.waitForPairs(0));
    QCOMPARE(app.titles(), QList<QByteArray>({"Error: Remote not reached", "Connection Closed"}));
}

QTEST_MAIN(TestRelayIntegrity)
#include "tst_relayintegrity.moc"
