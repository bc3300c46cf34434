#include "ConnectedSocket.h"
#include "LoopbackPeer.h"
#include "SocketTestSupport.h"
#include "TWSocket.h"

#include <QTest>

#include <memory>

using namespace testsupport;

// Sends made while a socket delivers a burst of received lines are held and written together
// when the burst is over: to the peer nothing changes, neither the bytes nor their order, and a
// close, a deletion or a half-close in the middle of the burst loses nothing that was sent
// before it.
class tst_SendBatch : public QObject
{
    Q_OBJECT

private slots:
    void burstIsWrittenAfterTheDelivery_data();
    void burstIsWrittenAfterTheDelivery();
    void targetGoesAwayMidBurst_data();
    void targetGoesAwayMidBurst();
    void shutDownMidBurstSendsEverythingFirst();
    void sendOutsideADeliveryIsWrittenAtOnce();
    void handlerWaitingForAnAnswerIsNotStuck();
};

namespace {

constexpr int kLines = 500;
constexpr qsizetype kLineLength = 80;

// Numbered 80-byte lines, so that a loss or a swap shows in the comparison.
QByteArray numberedLines(int count)
{
    QByteArray all;
    for (int i = 0; i < count; ++i) {
        QByteArray line = QByteArray::number(i).rightJustified(8, '0');
        line += QByteArray(kLineLength - 2 - line.size(), 'a' + char(i % 26));
        all += line + "\r\n";
    }
    return all;
}

} // namespace

void tst_SendBatch::burstIsWrittenAfterTheDelivery_data()
{
    QTest::addColumn<bool>("toOtherSocket");
    QTest::newRow("echoed on the same socket") << false;
    QTest::newRow("forwarded to another socket") << true;
}

void tst_SendBatch::burstIsWrittenAfterTheDelivery()
{
    QFETCH(bool, toOtherSocket);
    ConnectedSocket source;
    ConnectedSocket other;
    QVERIFY(source.open(ConnectedSocket::CloseKind::Graceful));
    QVERIFY(other.open(ConnectedSocket::CloseKind::Graceful));
    ConnectedSocket& target = toOtherSocket ? other : source;
    source.socket->SetLineMode(true);

    QList<qint64> heldDuringBurst;
    source.events.onData = [&](TWSocket*) {
        target.socket->SendStr(source.events.chunks.last());
        heldDuringBurst << target.socket->BufferedSendBytes();
    };
    const QByteArray lines = numberedLines(kLines);
    // Sent in one call over loopback, so that one readiness event reads all of it.
    QVERIFY(source.peer.sendAll(lines));
    QVERIFY(waitUntil([&] { return source.events.chunks.size() == kLines; }));

    // Every send of the burst was held: nothing went to the system line by line.
    QCOMPARE(heldDuringBurst.size(), kLines);
    for (int i = 0; i < kLines; ++i)
        QCOMPARE(heldDuringBurst[i], (i + 1) * kLineLength);
    // Written once the delivery ended, in one go that drained the queue.
    QCOMPARE(target.socket->BufferedSendBytes(), qint64(0));
    QCOMPARE(target.events.count("sent"), 1);
    QVERIFY(target.peerReceives(lines.size()));
    QVERIFY(target.peer.received() == lines);
}

void tst_SendBatch::targetGoesAwayMidBurst_data()
{
    QTest::addColumn<bool>("toOtherSocket");
    QTest::addColumn<bool>("deleteIt");
    QTest::newRow("other socket closed") << true << false;
    QTest::newRow("other socket deleted") << true << true;
    QTest::newRow("delivering socket closed") << false << false;
}

void tst_SendBatch::targetGoesAwayMidBurst()
{
    QFETCH(bool, toOtherSocket);
    QFETCH(bool, deleteIt);
    ConnectedSocket source;
    ConnectedSocket other;
    QVERIFY(source.open(ConnectedSocket::CloseKind::Graceful));
    QVERIFY(other.open(ConnectedSocket::CloseKind::Graceful));
    ConnectedSocket& target = toOtherSocket ? other : source;
    source.socket->SetLineMode(true);

    constexpr int kBeforeClose = 7;
    int forwarded = 0;
    source.events.onData = [&](TWSocket*) {
        if (!target.socket || target.socket->State() != wsConnected)
            return;
        target.socket->SendStr(source.events.chunks.last());
        if (++forwarded < kBeforeClose)
            return;
        if (deleteIt)
            target.socket.reset();
        else
            target.socket->Close();
    };
    const QByteArray lines = numberedLines(kLines);
    QVERIFY(source.peer.sendAll(lines));
    QVERIFY(target.peerEnds());

    // What was sent before the close reached the peer, in order, and then the stream ended.
    QCOMPARE(forwarded, kBeforeClose);
    QVERIFY(target.peer.received() == lines.first(kBeforeClose * kLineLength));
    QCOMPARE(target.peer.readError(), 0);
    if (!deleteIt) {
        QCOMPARE(target.socket->State(), wsClosed);
        QCOMPARE(target.socket->BufferedSendBytes(), qint64(0));
        QCOMPARE(target.events.count("closed 0"), 1);
        QCOMPARE(target.events.count("sent"), 0);
    }
    if (toOtherSocket)
        QVERIFY(waitUntil([&] { return source.events.chunks.size() == kLines; }));
}

void tst_SendBatch::shutDownMidBurstSendsEverythingFirst()
{
    ConnectedSocket c;
    QVERIFY(c.open(ConnectedSocket::CloseKind::Graceful));
    c.socket->SetLineMode(true);
    const QByteArray lines = numberedLines(kLines);
    qint64 heldAtShutDown = -1;
    c.events.onData = [&](TWSocket* s) {
        s->SendStr(c.events.chunks.last());
        if (c.events.chunks.size() == kLines) {
            s->ShutDown(1);
            heldAtShutDown = s->BufferedSendBytes();
        }
    };
    QVERIFY(c.peer.sendAll(lines));
    QVERIFY(c.peerEnds());

    QCOMPARE(heldAtShutDown, qint64(lines.size()));
    QVERIFY(c.peer.ended());
    QVERIFY(c.peer.received() == lines);
    // Only the sending direction has ended: the peer may still talk to us.
    QCOMPARE(c.socket->State(), wsConnected);
    c.events.onData = nullptr;
    QVERIFY(c.peer.sendAll("after\r\n"));
    QVERIFY(waitUntil([&] { return c.events.chunks.size() == kLines + 1; }));
    QCOMPARE(c.events.chunks.last(), QByteArray("after\r\n"));
}

void tst_SendBatch::sendOutsideADeliveryIsWrittenAtOnce()
{
    ConnectedSocket c;
    QVERIFY(c.open(ConnectedSocket::CloseKind::Graceful));
    c.socket->SetLineMode(true);
    c.socket->SendStr("ping\r\n");
    QCOMPARE(c.socket->BufferedSendBytes(), qint64(0));
    QVERIFY(c.peerReceives(6));
    QCOMPARE(c.peer.received(), QByteArray("ping\r\n"));
}

void tst_SendBatch::handlerWaitingForAnAnswerIsNotStuck()
{
    ConnectedSocket c;
    QVERIFY(c.open(ConnectedSocket::CloseKind::Graceful));
    c.socket->SetLineMode(true);
    bool answered = false;
    c.events.onData = [&](TWSocket* s) {
        // A handler that turns the event loop itself until the peer has its request: the
        // request must leave during the wait, not after the handler.
        s->SendStr("request\r\n");
        answered = waitUntil([&] {
            c.peer.pump();
            return c.peer.received().size() >= 9;
        });
    };
    QVERIFY(c.peer.sendAll("go\r\n"));
    QVERIFY(waitUntil([&] { return c.events.chunks.size() == 1; }));
    QVERIFY(answered);
    QCOMPARE(c.peer.received(), QByteArray("request\r\n"));
}

QTEST_GUILESS_MAIN(tst_SendBatch)
#include "tst_sendbatch.moc"
