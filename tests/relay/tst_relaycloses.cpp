// The end of a pair with data in flight, on real sockets: a half-close on either side or both,
// with a slow reader on the other side and with a reply that follows the half-close; a reset on
// either side in the middle of a transfer; and a burst of connects opened all at once.

#include "OpenedPair.h"
#include "RelayFixture.h"

#include "DescriptorLimit.h"
#include "ProgramObjects.h"
#include "TClient.h"
#include "TWSocketServer.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");
constexpr qsizetype kMiB = 1 << 20;

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(gen.generate());
    return data;
}

bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && QCryptographicHash::hash(a, QCryptographicHash::Sha256) ==
                                       QCryptographicHash::hash(b, QCryptographicHash::Sha256);
}

enum class Side
{
    None,
    Local,
    Remote,
};

} // namespace

Q_DECLARE_METATYPE(Side)

class TestRelayCloses : public QObject
{
    Q_OBJECT

private slots:
    void halfCloses_data();
    void halfCloses();
    void resetMidTransfer_data();
    void resetMidTransfer();
    void cancelIsAbortive();
    void burstOfConnects();
};

void TestRelayCloses::halfCloses_data()
{
    QTest::addColumn<qsizetype>("up");
    QTest::addColumn<qsizetype>("down");
    QTest::addColumn<bool>("localEnds");
    QTest::addColumn<bool>("remoteEnds");
    // The remote peer sends its bytes only once it has seen the local end.
    QTest::addColumn<bool>("replyAfterEnd");
    // The side that reads nothing until the sender has been pushed back.
    QTest::addColumn<Side>("slow");

    QTest::newRow("local sends 0 and half-closes, remote slow")
        << qsizetype(0) << qsizetype(0) << true << false << false << Side::Remote;
    QTest::newRow("local sends 1 and half-closes, remote slow")
        << qsizetype(1) << qsizetype(0) << true << false << false << Side::Remote;
    QTest::newRow("local sends 8 MiB and half-closes, remote slow")
        << 8 * kMiB << qsizetype(0) << true << false << false << Side::Remote;
    QTest::newRow("local sends 1 and half-closes, remote replies 3 MiB")
        << qsizetype(1) << 3 * kMiB << true << true << true << Side::Remote;
    QTest::newRow("local sends 8 MiB and half-closes, remote replies 16 MiB")
        << 8 * kMiB << 16 * kMiB << true << true << true << Side::Remote;
    QTest::newRow("remote sends 16 MiB and half-closes, local slow")
        << qsizetype(0) << 16 * kMiB << false << true << false << Side::Local;
    QTest::newRow("both send 4 MiB and half-close at once")
        << 4 * kMiB << 4 * kMiB << true << true << false << Side::None;
}

void TestRelayCloses::halfCloses()
{
    QFETCH(qsizetype, up);
    QFETCH(qsizetype, down);
    QFETCH(bool, localEnds);
    QFETCH(bool, remoteEnds);
    QFETCH(bool, replyAfterEnd);
    QFETCH(Side, slow);

    RawListener remote;
    RelayFixture app;
    auto [opened, local, far, pair] = openPair(app, remote);
    QVERIFY(opened);

    const QByteArray upData = randomBytes(up, 1);
    const QByteArray downData = randomBytes(down, 2);
    if (slow == Side::Remote)
        far->setReading(false);
    if (slow == Side::Local)
        local->setReading(false);
    local->write(upData);
    if (localEnds)
        local->shutdownWrite();
    if (!replyAfterEnd) {
        far->write(downData);
        if (remoteEnds)
            far->shutdownWrite();
    }

    if (slow != Side::None) {
        // The slow side holds its bytes until the relay has stopped reading for it with a queue
        // for it, or until the relay has taken all of them.
        const qsizetype toSlow = slow == Side::Remote ? up : down;
        TWSocket* slowSink = slow == Side::Remote ? pair->RemoteSocket : pair;
        TWSocket* fastSource = slow == Side::Remote ? pair : pair->RemoteSocket;
        const QByteArray towardsSlow = slow == Side::Remote ? "From Local" : "From Remote";
        QVERIFY(waitFor([&] {
            return (fastSource->ReadingPaused() && slowSink->BufferedSendBytes() > 0) ||
                   app.bytesTitled(towardsSlow) == toSlow;
        }));
        settle(300);
        // Pushed back, never dropped: the pair is alive and nothing was lost.
        QCOMPARE(app.pairCount(), 1);
        QCOMPARE(app.entriesTitled("Error: Remote has closed").size(), 0);
        QCOMPARE(app.entriesTitled("Error: Local has closed").size(), 0);
        far->setReading(true);
        local->setReading(true);
    }

    QVERIFY(waitFor([&] { return far->receivedTotal >= up && (!localEnds || far->eof); }));
    QVERIFY(sameBytes(far->received, upData));
    QVERIFY(!far->resetSeen());
    if (replyAfterEnd) {
        far->write(downData);
        if (remoteEnds)
            far->shutdownWrite();
    }
    QVERIFY(waitFor([&] { return local->receivedTotal >= down && (!remoteEnds || local->eof); }));
    QVERIFY(sameBytes(local->received, downData));
    QVERIFY(!local->resetSeen());
    QVERIFY(sameBytes(app.joinedData("From Local"), upData));
    QVERIFY(sameBytes(app.joinedData("From Remote"), downData));

    // With both ends carried across the pair ends by itself; otherwise it is live until the side
    // that has not ended does.
    if (!(localEnds && remoteEnds)) {
        settle(100);
        QCOMPARE(app.pairCount(), 1);
        (localEnds ? far : local.get())->shutdownWrite();
    }
    QVERIFY(app.waitForPairs(0));
    QVERIFY(waitFor([&] { return local->eof && far->eof; }));
    QVERIFY(!local->resetSeen());
    QVERIFY(!far->resetSeen());
    for (const QByteArray& title : app.titles())
        QVERIFY2(title == "Connection Opened" || title == "From Local" || title == "From Remote" ||
                     title == "Connection Closed",
                 title.constData());
    QCOMPARE(app.entriesTitled("Connection Closed").size(), 1);
    QCOMPARE(app.titles().last(), QByteArray("Connection Closed"));
}

void TestRelayCloses::resetMidTransfer_data()
{
    QTest::addColumn<Side>("resetting");
    QTest::newRow("local resets while the remote sends") << Side::Local;
    QTest::newRow("remote resets while the local sends") << Side::Remote;
}

void TestRelayCloses::resetMidTransfer()
{
    QFETCH(Side, resetting);
    const bool localResets = resetting == Side::Local;
    // The resetting side reads nothing, so that bytes for it are queued in the relay when it
    // resets; they cannot be delivered, and the log must say how many there were. Its small
    // buffers keep what its system takes in before the relay's queue fills small.
    RawListener remote(localResets ? SocketBuffers{} : kSmallBuffers);
    RelayFixture app;
    auto [opened, local, far, pair] = openPair(
        app, remote, PairOptions().withLocalBuffers(localResets ? kSmallBuffers : SocketBuffers{}));
    QVERIFY(opened);

    RawPeer* sender = localResets ? far : local.get();
    RawPeer* victim = localResets ? local.get() : far;
    RawPeer* survivor = sender;
    TWSocket* queueToVictim = localResets ? static_cast<TWSocket*>(pair) : pair->RemoteSocket;
    TWSocket* fromSender = localResets ? pair->RemoteSocket : static_cast<TWSocket*>(pair);
    const QByteArray towardsVictim = localResets ? "From Remote" : "From Local";
    victim->setReading(false);
    // The sender is kept supplied until the relay stops reading it, however much the relay's own
    // socket buffers, which the system sizes, take first. The relay stops once it has queued the
    // bound for the victim; the system may take a part of the queue after that, so what is
    // watched is a stopped relay with bytes still queued, not the size of the queue.
    const QByteArray block = randomBytes(kMiB, 3);
    QVERIFY(waitFor([&] {
        if (sender->unsent() < block.size())
            sender->write(block);
        return fromSender->ReadingPaused() && queueToVictim->BufferedSendBytes() > 0 &&
               app.bytesTitled(towardsVictim) >= TClient::kQueueBound;
    }));
    victim->close(true);

    const QByteArray error = localResets ? "Error: Local has closed" : "Error: Remote has closed";
    QVERIFY(waitFor([&] { return !app.entriesTitled(error).isEmpty(); }));
    const QByteArray lost = app.store().entryData(app.entriesTitled(error).first()).toByteArray();
    // A sentence with a count above nothing: "at least 5,210,112 bytes from the remote were not
    // delivered: the local side reset the connection".
    const QString sentence = localResets
                                 ? "the remote were not delivered: the local side reset"
                                 : "the local side were not delivered: the remote side reset";
    QVERIFY2(
        QRegularExpression("^(at least )?[1-9][0-9,]* bytes from " + sentence + " the connection$")
            .match(QString::fromUtf8(lost))
            .hasMatch(),
        lost.constData());
    // The other peer learns of it: the reset is passed on, either way, after what was queued for
    // that peer.
    QVERIFY(waitFor([&] { return survivor->eof || survivor->resetSeen(); }, 20000));
    QVERIFY(survivor->resetSeen());
    survivor->close();
    QVERIFY(app.waitForPairs(0));
    QCOMPARE(app.entriesTitled("Connection Closed").size(), 1);
}

void TestRelayCloses::cancelIsAbortive()
{
    RawListener remote;
    RelayFixture app;
    auto [opened, local, far, pair] =
        openPair(app, remote, PairOptions().withLocalBuffers(kSmallBuffers));
    QVERIFY(opened);
    // A pair whose local peer has half-closed and waits for an answer that is under way.
    local->setReading(false);
    local->shutdownWrite();
    // More than the system's buffers on both connections hold, so that bytes wait in the relay.
    far->write(randomBytes(32 * kMiB, 4));
    QVERIFY(waitFor([&] { return far->eof; }));
    QVERIFY(waitFor([&] { return app.pair(0)->BufferedSendBytes() > 0; }));

    // Cancel drops the pair at once: both peers are reset, so neither takes a cut stream for a
    // complete one.
    app.clickListen();
    local->setReading(true);
    QVERIFY(waitFor([&] { return local->eof; }));
    QVERIFY(local->resetSeen());
    QVERIFY(app.waitForPairs(0));
    QVERIFY(waitFor([&] { return far->resetSeen(); }));
    QCOMPARE(app.titles().last(), QByteArray("Connection Closed"));
    QCOMPARE(app.entriesTitled("Error: Local has closed").size(), 0);
}

void TestRelayCloses::burstOfConnects()
{
    // Four descriptors per pair in this one process: both peers and both sides of the relay.
    QVERIFY(RaiseDescriptorLimit() < 0 || RaiseDescriptorLimit() > 4 * 1000 + 100);
    RawListener remote(4096);
    remote.Echo = true;
    RelayFixture app;
    const quint16 port = app.listen(kLoopback, remote.port());
    QVERIFY(port);

    // All opened before the relay runs again: the listen queue must hold them, and every one is
    // accepted and carries its message both ways.
    constexpr int kCount = 1000;
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < kCount; ++i) {
        peers.push_back(RawPeer::connectTo(port));
        peers.back()->write("hello " + QByteArray::number(i));
    }
    const auto echoed = [&] {
        for (int i = 0; i < kCount; ++i)
            if (peers[size_t(i)]->received != "hello " + QByteArray::number(i))
                return false;
        return true;
    };
    QVERIFY(waitFor(echoed, 60000));
    QCOMPARE(app.entriesTitled("Connection Opened").size(), kCount);
    for (auto& peer : peers)
        peer->shutdownWrite();
    QVERIFY(app.waitForPairs(0, 60000));
    QCOMPARE(app.entriesTitled("Connection Closed").size(), kCount);
}

QTEST_MAIN(TestRelayCloses)
#include "tst_relaycloses.moc"
