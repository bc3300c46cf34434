// Connection pairs: the set-up at accept, the colour of a pair, the states before the remote side
// is up, the carrying of a close from one side to the other, line mode, the events that carry an
// error code, and forwarding that goes on when the log cannot take an entry.

#include "BlockedRemote.h"
#include "OpenedPair.h"
#include "RelayFixture.h"

#include "ConnectionPalette.h"
#include "EntryWriter.h"
#include "ProgramObjects.h"
#include "TClient.h"
#include "TMain.h"
#include "TWSocketServer.h"

#include <QtTest>

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

// A host name that cannot resolve and whose lookup never leaves the machine: a label longer than
// 63 bytes is refused by the resolver before any query is made.
QString unresolvableName()
{
    return QString(64, QLatin1Char('a')) + QStringLiteral(".invalid");
}

} // namespace

class TestRelayPairs : public QObject
{
    Q_OBJECT

private slots:
    void paletteByLiveCount_data();
    void paletteByLiveCount();
    void colourByLiveCount();
    void colourIndexIsReused();

    void localBytesBeforeRemoteIsUp();
    void sendAndEndBeforeConnect();
    void resetBeforeConnect();
    void remoteRefuses();
    void nameDoesNotResolve();
    void remoteCloseCarriedOver();
    void remoteChunkAfterLocalClosed();
    void localEndCarriedOver();

    void lineModeHoldsAndSplits();
    void lineModeUnterminatedRestAtClose();
    void lineModeOverlongLineCut();
    void lineModeMebibyteWithoutLineEnd();

    void nonZeroErrorsDoNothing();
    void forwardingGoesOnWhenLogFails();
    void entriesReachTheLogWindow();
};

void TestRelayPairs::paletteByLiveCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<uint>("colour");
    QTest::newRow("1 black") << 1 << 0x000000u;
    QTest::newRow("2 maroon") << 2 << 0x000080u;
    QTest::newRow("5 navy") << 5 << 0x800000u;
    QTest::newRow("7 red") << 7 << 0x0000FFu;
    QTest::newRow("10 blue") << 10 << 0xFF0000u;
    QTest::newRow("11 fuchsia") << 11 << 0xFF00FFu;
    QTest::newRow("12 black") << 12 << 0x000000u;
    QTest::newRow("1000 black") << 1000 << 0x000000u;
}

void TestRelayPairs::paletteByLiveCount()
{
    QFETCH(int, count);
    QFETCH(uint, colour);
    QCOMPARE(ConnectionPalette(count), TColor(colour));
}

void TestRelayPairs::colourByLiveCount()
{
    RawListener remote;
    remote.Echo = true;
    RelayFixture app;
    const quint16 port = app.listen(kLoopback, remote.port());
    QVERIFY(port);
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 1; i <= 12; ++i) {
        peers.push_back(RawPeer::connectTo(port));
        QVERIFY(app.waitForPairs(i));
        QCOMPARE(app.pair(i - 1)->LogColor, i <= 11 ? ConnectionPalette(i) : TColor(0));
    }
    QCOMPARE(app.pair(0)->LogColor, TColor(0x000000));
    QCOMPARE(app.pair(10)->LogColor, TColor(0xFF00FF));
    QCOMPARE(app.pair(11)->LogColor, TColor(0));

    // Every entry of a pair carries its colour: "Connection Opened" of each pair, and an echo.
    QVERIFY(waitFor([&] { return app.entriesTitled("Connection Opened").size() == 12; }));
    QMultiHash<TColor, int> opened;
    for (qsizetype i : app.entriesTitled("Connection Opened"))
        opened.insert(app.store().entryColor(i), 1);
    QCOMPARE(opened.count(0xFF00FF), 1);
    QCOMPARE(opened.count(0x000000), 2);
    peers[10]->write("eleventh");
    QVERIFY(waitFor([&] { return peers[10]->received == "eleventh"; }));
    const QList<qsizetype> fromLocal = app.entriesTitled("From Local");
    QCOMPARE(fromLocal.size(), 1);
    QCOMPARE(app.store().entryColor(fromLocal[0]), TColor(0xFF00FF));
    QCOMPARE(app.store().entryColor(app.entriesTitled("From Remote").value(0)), TColor(0xFF00FF));
}

void TestRelayPairs::colourIndexIsReused()
{
    RawListener remote;
    remote.Echo = true;
    RelayFixture app;
    const quint16 port = app.listen(kLoopback, remote.port());
    auto a = RawPeer::connectTo(port);
    QVERIFY(app.waitForPairs(1));
    auto b = RawPeer::connectTo(port);
    QVERIFY(app.waitForPairs(2));
    QCOMPARE(app.pair(1)->LogColor, TColor(0x000080));
    a->close();
    QVERIFY(app.waitForPairs(1));
    auto c = RawPeer::connectTo(port);
    QVERIFY(app.waitForPairs(2));
    // Two live pairs share maroon now: the index is the live count, not a serial number.
    QCOMPARE(app.pair(0)->LogColor, TColor(0x000080));
    QCOMPARE(app.pair(1)->LogColor, TColor(0x000080));
}

void TestRelayPairs::localBytesBeforeRemoteIsUp()
{
    BlockedRemote remote;
    QVERIFY(remote.blocking());
    RelayFixture app;
    const quint16 port = app.listen(kLoopback, remote.port());
    auto peer = RawPeer::connectTo(port);
    QVERIFY(app.waitForPairs(1));
    TClient* pair = app.pair(0);
    peer->write("first ");
    QVERIFY(waitFor([&] { return pair->PendingData == "first "; }));
    peer->write("second");
    QVERIFY(waitFor([&] { return pair->PendingData == "first second"; }));
    QCOMPARE(app.store().entryCount(), 0);
    QCOMPARE(pair->RemoteSocket->State(), wsConnecting);

    remote.release();
    QVERIFY(waitFor([&] { return remote.listener.peers.size() == 2; }));
    RawPeer* far = remote.listener.peers[1].get();
    QVERIFY(waitFor([&] { return far->received == "first second"; }));
    QCOMPARE(app.titles(), QList<QByteArray>({"Connection Opened", "From Local"}));
    QCOMPARE(app.store().entry(1).data, QByteArray("first second"));
    QVERIFY(pair->PendingData.isEmpty());
}

void TestRelayPairs::sendAndEndBeforeConnect()
{
    BlockedRemote remote;
    QVERIFY(remote.blocking());
    RelayFixture app;
    const quint16 port = app.listen(kLoopback, remote.port());
    auto peer = RawPeer::connectTo(port);
    QVERIFY(app.waitForPairs(1));
    peer->write("sent before the connect");
    QVERIFY(waitFor([&] { return app.pair(0)->PendingData == "sent before the connect"; }));
    peer->close();
    settle();
    // The pair waits for its remote side: the bytes and the end are carried over at the connect.
    QCOMPARE(app.pairCount(), 1);
    QCOMPARE(app.store().entryCount(), 0);

    remote.release();
    QVERIFY(waitFor([&] { return remote.listener.peers.size() == 2; }));
    RawPeer* far = remote.listener.peers[1].get();
    QVERIFY(waitFor([&] { return far->eof; }));
    QVERIFY(!far->resetSeen());
    QCOMPARE(far->received, QByteArray("sent before the connect"));
    QCOMPARE(app.titles(), QList<QByteArray>({"Connection Opened", "From Local"}));
    far->close();
    QVERIFY(app.waitForPairs(0));
    QCOMPARE(app.titles().last(), QByteArray("Connection Closed"));
}

void TestRelayPairs::resetBeforeConnect()
{
    BlockedRemote remote;
    QVERIFY(remote.blocking());
    RelayFixture app;
    const quint16 port = app.listen(kLoopback, remote.port());
    auto peer = RawPeer::connectTo(port);
    QVERIFY(app.waitForPairs(1));
    peer->write("never forwarded");
    QVERIFY(waitFor([&] { return app.pair(0)->PendingData == "never forwarded"; }));
    peer->close(true);
    QVERIFY(app.waitForPairs(0));
    QCOMPARE(app.titles(), QList<QByteArray>({"Connection Closed"}));

    // The connect that was under way was dropped with the pair: once the remote host accepts
    // again, nothing arrives from the relay.
    remote.release();
    settle(1500);
    for (const auto& p : remote.listener.peers)
        QCOMPARE(p->receivedTotal, 0);
    QCOMPARE(app.titles(), QList<QByteArray>({"Connection Closed"}));
}

void TestRelayPairs::remoteRefuses()
{
    RelayFixture app;
    const quint16 port = app.listen(kLoopback, refusingPort());
    auto peer = RawPeer::connectTo(port);
    QVERIFY(waitFor([&] { return peer->eof; }));
    // The end of the stream, not a reset: the pair lives on for receiving.
    QVERIFY(!peer->resetSeen());
    QCOMPARE(app.pairCount(), 1);
    // One entry says why nothing will pass, with the system's words for it.
    QCOMPARE(app.titles(), QList<QByteArray>({"Error: Remote not reached"}));
    QCOMPARE(app.store().entry(0).data, QByteArray("Remote not reached: Connection refused"));
    peer->write("never forwarded");
    settle();
    QCOMPARE(app.store().entryCount(), 1);
    peer->close();
    QVERIFY(app.waitForPairs(0));
    QCOMPARE(app.titles(), QList<QByteArray>({"Error: Remote not reached", "Connection Closed"}));
}

void TestRelayPairs::nameDoesNotResolve()
{
    RelayFixture app;
    const quint16 port = app.listen(unresolvableName(), QStringLiteral("8080"));
    QVERIFY(port);
    auto peer = RawPeer::connectTo(port);
    QVERIFY(app.waitForPairs(1));
    peer->write("never forwarded");
    // Like a refused connect: the entry with the resolver's reason, and the end of the stream.
    QVERIFY(waitFor([&] { return peer->eof; }));
    QVERIFY(!peer->resetSeen());
    QCOMPARE(app.titles(), QList<QByteArray>({"Error: Remote not reached"}));
    QVERIFY(!app.store().entry(0).data.isEmpty());
    QVERIFY(app.errorBoxes.isEmpty());
    QVERIFY(Main->ListenTag() == 1);
    peer->close();
    QVERIFY(app.waitForPairs(0));
    QCOMPARE(app.titles(), QList<QByteArray>({"Error: Remote not reached", "Connection Closed"}));
}

void TestRelayPairs::remoteCloseCarriedOver()
{
    RawListener remote;
    RelayFixture app;
    auto [opened, peer, far, pair] = openPair(app, remote);
    QVERIFY(opened);

    // The local peer reads nothing at first, so the bytes pile up in the relay's queue for it
    // and are still there when the remote side ends.
    peer->setReading(false);
    QByteArray data(8 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 131 + i / 977) & 0xFF);
    far->write(data);
    far->shutdownWrite();
    QVERIFY(waitFor([&] { return app.pair(0)->BufferedSendBytes() > 0 && far->unsent() == 0; }));
    peer->setReading(true);
    QVERIFY(waitFor([&] { return peer->eof; }, 30000));
    QVERIFY(!peer->resetSeen());
    QCOMPARE(peer->receivedTotal, data.size());
    QVERIFY(peer->received == data);
    QVERIFY(app.joinedData("From Remote") == data);
    QCOMPARE(app.pairCount(), 1);
    for (const QByteArray& title : app.titles())
        QVERIFY2(title == "Connection Opened" || title == "From Remote", title.constData());
}

void TestRelayPairs::remoteChunkAfterLocalClosed()
{
    RawListener remote;
    RelayFixture app;
    auto [opened, peer, far, pair] = openPair(app, remote, PairOptions().inLineMode());
    QVERIFY(opened);
    TWSocket* remoteSide = pair->RemoteSocket;

    // An unfinished line stays in the relay's remote socket: it came in one send, so in one read,
    // with a complete line that has been forwarded. The listener then closes the local side
    // (Cancel), and the held bytes become a chunk while the pair still exists: the window in which
    // a remote chunk finds the local side closed.
    QVERIFY(far->writeNow("first\r\nlate chunk"));
    QVERIFY(waitFor([&] { return peer->received == "first\r\n"; }));
    QCOMPARE(app.entriesTitled("From Remote").size(), 1);
    app.clickListen();
    QCOMPARE(pair->State(), wsClosed);
    remoteSide->SetLineMode(false);
    Main->RemoteDataAvailable(remoteSide, 0);
    QCOMPARE(app.titles().mid(1),
             QList<QByteArray>({"From Remote", "From Remote", "Error: Local has closed"}));
    QCOMPARE(app.store().entry(2).data, QByteArray("late chunk"));

    QVERIFY(waitFor([&] { return far->eof; }));
    QVERIFY(app.waitForPairs(0));
    QCOMPARE(app.titles().last(), QByteArray("Connection Closed"));
    QCOMPARE(app.entriesTitled("From Remote").size(), 2);
}

void TestRelayPairs::localEndCarriedOver()
{
    RawListener remote;
    RelayFixture app;
    auto [opened, peer, far, pair] = openPair(app, remote);
    QVERIFY(opened);
    peer->close();
    QVERIFY(waitFor([&] { return far->eof; }));
    QVERIFY(!far->resetSeen());
    // The remote side has not ended: the pair is still live and counted.
    settle();
    QCOMPARE(app.pairCount(), 1);
    far->close();
    QVERIFY(app.waitForPairs(0));
    QCOMPARE(app.titles(), QList<QByteArray>({"Connection Opened", "Connection Closed"}));
}

void TestRelayPairs::lineModeHoldsAndSplits()
{
    RawListener remote;
    RelayFixture app;
    auto [opened, peer, far, pair] = openPair(app, remote, PairOptions().inLineMode());
    QVERIFY(opened);

    peer->write("abc");
    settle();
    QCOMPARE(app.entriesTitled("From Local").size(), 0);
    QCOMPARE(far->receivedTotal, 0);
    peer->write("\r\n");
    QVERIFY(waitFor([&] { return far->received == "abc\r\n"; }));
    QCOMPARE(app.joinedData("From Local"), QByteArray("abc\r\n"));

    // Two lines in one read are two chunks; a lone CR or LF ends no line.
    far->received.clear();
    QVERIFY(peer->writeNow("l1\r\nl\r2\n\r\n"));
    QVERIFY(waitFor([&] { return far->received == "l1\r\nl\r2\n\r\n"; }));
    QVERIFY(waitFor([&] { return app.entriesTitled("From Local").size() == 3; }));
    const QList<qsizetype> lines = app.entriesTitled("From Local");
    QCOMPARE(app.store().entry(lines[1]).data, QByteArray("l1\r\n"));
    QCOMPARE(app.store().entry(lines[2]).data, QByteArray("l\r2\n\r\n"));

    // The other direction splits the same way.
    QVERIFY(far->writeNow("r1\r\n\r\nr2"));
    QVERIFY(waitFor([&] { return peer->received == "r1\r\n\r\n"; }));
    settle();
    QCOMPARE(peer->received, QByteArray("r1\r\n\r\n"));
    const QList<qsizetype> fromRemote = app.entriesTitled("From Remote");
    QCOMPARE(fromRemote.size(), 2);
    QCOMPARE(app.store().entry(fromRemote[1]).data, QByteArray("\r\n"));
}

void TestRelayPairs::lineModeUnterminatedRestAtClose()
{
    RawListener remote;
    RelayFixture app;

    // The local side ends with an unterminated rest: it is logged and sent before the pair ends.
    auto [opened, first, firstFar, firstPair] = openPair(app, remote, PairOptions().inLineMode());
    QVERIFY(opened);
    first->write("line\r\ntail");
    first->shutdownWrite();
    QVERIFY(waitFor([&] { return remote.peers[0]->eof; }));
    QCOMPARE(remote.peers[0]->received, QByteArray("line\r\ntail"));
    QCOMPARE(app.titles(), QList<QByteArray>({"Connection Opened", "From Local", "From Local"}));
    QCOMPARE(app.joinedData("From Local"), QByteArray("line\r\ntail"));
    remote.peers[0]->close();
    QVERIFY(app.waitForPairs(0));

    // So does the remote side: its rest reaches the local peer before the end of the stream.
    auto [reopened, second, far, secondPair] = openPair(app, remote);
    QVERIFY(reopened);
    far->write("line\r\nrest");
    far->shutdownWrite();
    QVERIFY(waitFor([&] { return second->eof; }));
    QVERIFY(!second->resetSeen());
    QCOMPARE(second->received, QByteArray("line\r\nrest"));
    const QList<qsizetype> fromRemote = app.entriesTitled("From Remote");
    QCOMPARE(fromRemote.size(), 2);
    QCOMPARE(app.store().entry(fromRemote[1]).data, QByteArray("rest"));
}

void TestRelayPairs::lineModeOverlongLineCut()
{
    RawListener remote;
    RelayFixture app;
    auto [opened, peer, far, pair] = openPair(app, remote, PairOptions().inLineMode());
    QVERIFY(opened);

    // The limit is held whole; one byte more cuts it off as a chunk of its own, and the line goes
    // on with that byte.
    peer->write(QByteArray(65536, 'x'));
    QVERIFY(waitFor([&] { return peer->unsent() == 0; }));
    settle(300);
    QCOMPARE(app.entriesTitled("From Local").size(), 0);
    peer->write("y");
    QVERIFY(waitFor([&] { return far->received.size() == 65536; }));
    QCOMPARE(far->received, QByteArray(65536, 'x'));
    peer->write("z\r\n");
    QVERIFY(waitFor([&] { return far->received.size() == 65536 + 4; }));
    QCOMPARE(far->received.mid(65536), QByteArray("yz\r\n"));
    const QList<qsizetype> from = app.entriesTitled("From Local");
    QCOMPARE(from.size(), 2);
    QCOMPARE(app.store().entry(from[1]).data, QByteArray("yz\r\n"));
}

void TestRelayPairs::lineModeMebibyteWithoutLineEnd()
{
    RawListener remote;
    RelayFixture app;
    auto [opened, peer, far, pair] = openPair(app, remote, PairOptions().inLineMode());
    QVERIFY(opened);

    QByteArray data(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char('a' + i % 26);
    peer->write(data);
    peer->shutdownWrite();
    QVERIFY(waitFor([&] { return far->eof; }, 30000));
    QVERIFY(far->received == data);
    QVERIFY(app.joinedData("From Local") == data);
    // Sixteen cut chunks of the limit; the stream's end delivered nothing more.
    QCOMPARE(app.entriesTitled("From Local").size(), 16);
}

void TestRelayPairs::nonZeroErrorsDoNothing()
{
    BlockedRemote remote;
    QVERIFY(remote.blocking());
    RelayFixture app;
    const quint16 port = app.listen(kLoopback, remote.port());
    auto peer = RawPeer::connectTo(port);
    QVERIFY(app.waitForPairs(1));
    TClient* pair = app.pair(0);
    TWSocket* remoteSide = pair->RemoteSocket;
    peer->write("held");
    QVERIFY(waitFor([&] { return pair->PendingData == "held"; }));

    Main->RemoteSessionConnected(remoteSide, 10061);
    Main->RemoteDnsLookupDone(remoteSide, 11001);
    Main->RemoteDataAvailable(remoteSide, 10054);
    QVERIFY(peer->writeNow(" more"));
    Main->ClientDataAvailable(pair, 10054);
    QCOMPARE(pair->PendingData, QByteArray("held"));
    QCOMPARE(pair->Upstream.State(), Direction::End::Open);
    QCOMPARE(app.store().entryCount(), 0);
    QCOMPARE(remoteSide->State(), wsConnecting);

    // The pair is untouched: it goes on when the remote host accepts.
    remote.release();
    QVERIFY(waitFor([&] { return remote.listener.peers.size() == 2; }));
    RawPeer* far = remote.listener.peers[1].get();
    QVERIFY(waitFor([&] { return far->received == "held more"; }));
    QCOMPARE(app.titles(), QList<QByteArray>({"Connection Opened", "From Local"}));
}

void TestRelayPairs::forwardingGoesOnWhenLogFails()
{
    RawListener remote;
    remote.Echo = true;
    RelayFixture app;
    const qint64 lostBefore = LostLogEntries();
    SetLogEntrySink([](TColor, const QByteArray&, const QByteArray&) { throw std::bad_alloc(); });
    const quint16 port = app.listen(kLoopback, remote.port());
    auto peer = RawPeer::connectTo(port);
    QVERIFY(waitFor([&] { return remote.peers.size() == 1; }));
    QByteArray data;
    for (int i = 0; i < 100; ++i)
        data += QByteArray::number(i) + ' ';
    peer->write(data);
    QVERIFY(waitFor([&] { return peer->received == data; }));
    // "Connection Opened", at least one "From Local" and one "From Remote" were lost, not the data.
    QVERIFY(LostLogEntries() - lostBefore >= 3);
    peer->close();
    QVERIFY(app.waitForPairs(0));
    SetLogEntrySink({});
}

void TestRelayPairs::entriesReachTheLogWindow()
{
    RawListener remote;
    remote.Echo = true;
    RelayFixture app;
    const quint16 port = app.listen(kLoopback, remote.port());
    auto peer = RawPeer::connectTo(port);
    peer->write("+OK\r\n");
    QVERIFY(waitFor([&] { return peer->received == "+OK\r\n"; }));
    peer->close();
    QVERIFY(app.waitForPairs(0));
    QCOMPARE(app.titles(), QList<QByteArray>({"Connection Opened", "From Local", "From Remote",
                                              "Connection Closed"}));
    for (qsizetype i = 0; i < app.store().entryCount(); ++i)
        QCOMPARE(app.store().entryColor(i), TColor(0));
    QCOMPARE(app.store().entry(1).data, QByteArray("+OK\r\n"));
    QCOMPARE(app.store().entry(2).data, QByteArray("+OK\r\n"));
    QVERIFY(app.store().entry(0).data.isEmpty());
}

QTEST_MAIN(TestRelayPairs)
#include "tst_relaypairs.moc"
