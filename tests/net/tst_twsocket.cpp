#include "ConnectedSocket.h"
#include "LoopbackPeer.h"
#include "SocketTestSupport.h"
#include "TWSocket.h"

#include <QTest>

#include <memory>
#include <stdexcept>

using namespace testsupport;

// An outgoing TWSocket against a plain peer on 127.0.0.1: connecting, line mode on the wire,
// closing in its various forms, name lookup, background errors and flow control.
class tst_TWSocket : public QObject
{
    Q_OBJECT

private slots:
    void exchangesBytes();

    void lineModeHoldsUntilCrLf();
    void lineModeRestComesBeforeClosed();
    void lineModeLimitOnTheWire();
    void switchingLineModeRedeliversLater();
    void settingTheSameModeDoesNothing();
    void switchingOnFramesBufferedRawBytes();

    void shutDownSendsQueuedBytesThenEnds();
    void closeResetsThePeer();
    void peerEndWaitsForQueuedBytes();
    void peerResetReportsTheError();
    void streamEndedKeepsTheConnectionForSending();
    void failedSendCountsTheLostBytes();
    void destroyingFiresNothing();
    void closeDelayedRunsAfterTheHandler();
    void closeDelayedOnADeletedSocket();

    void lookupNumericInsideTheCall();
    void lookupNumericErrorReachesTheCaller();
    void lookupNameLater();
    void lookupUnresolvable();
    void lookupEmptyThrows();
    void deletedDuringLookupFiresNothing();

    void connectRefused();
    void connectBadSettingsThrow_data();
    void connectBadSettingsThrow();
    void sendWhenNotConnectedThrows();

    void throwFromConnectedAborts();
    void bgHandlerMayKeepTheSocket();
    void throwFromDataWhileReceivingIsDropped();
    void throwFromDataWhileReceivingIsReported();
    void throwAtCloseFlushIsBackground();
    void throwFromLookupDoneIsBackground();
    void throwDuringRedeliveryIsBackground();

    void pausedReadingPushesBack();
    void dataSentWhenTheQueueDrains();
};

void tst_TWSocket::exchangesBytes()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    QCOMPARE(c.socket->PeerAddr(), QStringLiteral("127.0.0.1"));
    QVERIFY(c.peer.sendAll("hello"));
    QVERIFY(c.waitForChunks(1));
    QCOMPARE(c.events.chunks.first(), QByteArray("hello"));

    c.socket->SendStr("world");
    QVERIFY(c.peerReceives(5));
    QCOMPARE(c.peer.received(), QByteArray("world"));
}

void tst_TWSocket::lineModeHoldsUntilCrLf()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    c.socket->SetLineMode(true);
    QVERIFY(c.peer.sendAll("abc"));
    QTest::qWait(50);
    QVERIFY(c.events.chunks.isEmpty());
    QVERIFY(c.peer.sendAll("\r\n"));
    QVERIFY(c.waitForChunks(1));
    QCOMPARE(c.events.chunks, QList<QByteArray>{"abc\r\n"});
}

void tst_TWSocket::lineModeRestComesBeforeClosed()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    c.socket->SetLineMode(true);
    QVERIFY(c.peer.sendAll("one\r\ntwo\r\nrest"));
    c.peer.close();
    QVERIFY(waitUntil([&] { return c.events.log.contains("closed 0"); }));
    QCOMPARE(c.events.chunks, (QList<QByteArray>{"one\r\n", "two\r\n", "rest"}));
    QCOMPARE(c.events.log, (QStringList{"connected 0", "data", "data", "data", "closed 0"}));
    QCOMPARE(c.socket->State(), wsClosed);
    QCOMPARE(c.socket->PeerAddr(), QStringLiteral("127.0.0.1"));
}

void tst_TWSocket::lineModeLimitOnTheWire()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    c.socket->SetLineMode(true);
    // More than one read's worth: the cut must happen the same way across reads.
    const QByteArray overlong(TWSocket::kDefaultLineLimit + 1, 'x');
    const QByteArray longest = QByteArray(TWSocket::kDefaultLineLimit - 1, 'y') + "\r\n";
    QVERIFY(c.peer.sendAll(overlong + "ok\r\n" + longest + "end\r\n"));
    QVERIFY(c.waitForChunks(4));
    QCOMPARE(c.events.chunks.size(), 4);
    QCOMPARE(c.events.chunks.at(0), QByteArray(TWSocket::kDefaultLineLimit, 'x'));
    QCOMPARE(c.events.chunks.at(1), QByteArray("xok\r\n"));
    QCOMPARE(c.events.chunks.at(2), longest);
    QCOMPARE(c.events.chunks.at(3), QByteArray("end\r\n"));
}

void tst_TWSocket::switchingLineModeRedeliversLater()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    c.socket->SetLineMode(true);
    QVERIFY(c.peer.sendAll("ab\r\ncd"));
    QVERIFY(c.waitForChunks(1));

    c.socket->SetLineMode(false);
    QCOMPARE(c.events.chunks.size(), 1); // not inside the call
    QVERIFY(c.waitForChunks(2));
    QCOMPARE(c.events.chunks, (QList<QByteArray>{"ab\r\n", "cd"}));
}

void tst_TWSocket::settingTheSameModeDoesNothing()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    c.socket->SetLineMode(true);
    QVERIFY(c.peer.sendAll("held"));
    QVERIFY(waitUntil([&] { return c.events.dataEvents == 0; }));
    QTest::qWait(50);
    c.socket->SetLineMode(true);
    QVERIFY(drainQueued());
    QVERIFY(c.events.chunks.isEmpty());
    QCOMPARE(c.events.dataEvents, 0);
}

void tst_TWSocket::switchingOnFramesBufferedRawBytes()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    c.events.take = false;
    QVERIFY(c.peer.sendAll("a\r\nb\r\nc"));
    QVERIFY(waitUntil([&] { return c.events.dataEvents > 0; }));

    c.events.take = true;
    c.socket->SetLineMode(true);
    QVERIFY(c.waitForChunks(2));
    QCOMPARE(c.events.chunks, (QList<QByteArray>{"a\r\n", "b\r\n"}));
}

void tst_TWSocket::shutDownSendsQueuedBytesThenEnds()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    const QByteArray payload = pattern(32 << 20);
    c.socket->SendStr(payload);
    QVERIFY(c.socket->BufferedSendBytes() > 0); // really queued, not already with the system

    c.socket->ShutDown(1);
    QVERIFY_THROWS_EXCEPTION(ESocketException, c.socket->SendStr("late"));
    QCOMPARE(c.socket->State(), wsConnected);

    // The other direction stays open.
    QVERIFY(c.peer.sendAll("still talking"));
    QVERIFY(c.waitForChunks(1));
    QCOMPARE(c.events.chunks.first(), QByteArray("still talking"));

    QVERIFY(waitUntil([&] {
        c.peer.pump();
        return c.peer.finished();
    }));
    QVERIFY(c.peer.ended());
    QCOMPARE(c.peer.readError(), 0);
    QCOMPARE(c.peer.received().size(), payload.size());
    QVERIFY(c.peer.received() == payload);
    QCOMPARE(c.events.count("closed 0"), 0);
}

void tst_TWSocket::closeResetsThePeer()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    c.socket->Close();
    QCOMPARE(c.events.log, (QStringList{"connected 0", "closed 0"})); // inside the call
    QCOMPARE(c.socket->State(), wsClosed);
    QCOMPARE(c.socket->PeerAddr(), QStringLiteral("127.0.0.1"));
    c.socket->Close();
    c.socket->Abort();
    QCOMPARE(c.events.count("closed 0"), 1);

    QVERIFY(waitUntil([&] {
        c.peer.pump();
        return c.peer.finished();
    }));
    QCOMPARE(c.peer.readError(), ECONNRESET);
}

void tst_TWSocket::peerEndWaitsForQueuedBytes()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    const QByteArray payload = pattern(16 << 20);
    c.socket->SendStr(payload);
    QVERIFY(c.socket->BufferedSendBytes() > 0);
    c.peer.shutdownSend();
    QTest::qWait(50);
    // The peer said it has finished sending, not receiving: nothing it was promised is dropped.
    QCOMPARE(c.events.count("closed 0"), 0);

    QVERIFY(waitUntil([&] {
        c.peer.pump();
        return c.peer.finished();
    }));
    QCOMPARE(c.peer.readError(), 0);
    QVERIFY(c.peer.received() == payload);
    QVERIFY(waitUntil([&] { return c.events.count("closed 0") == 1; }));
    QCOMPARE(c.socket->State(), wsClosed);
}

void tst_TWSocket::peerResetReportsTheError()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    c.peer.abort();
    QVERIFY(waitUntil([&] { return c.socket->State() == wsClosed; }));
    QCOMPARE(c.events.log,
             (QStringList{"connected 0", QStringLiteral("closed %1").arg(ECONNRESET)}));
}

void tst_TWSocket::streamEndedKeepsTheConnectionForSending()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    c.socket->SetLineMode(true);
    int ended = 0;
    c.socket->OnStreamEnded = [&](TWSocket*, quint16 error) {
        QCOMPARE(error, quint16(0));
        // The held rest came first, as the last chunk of the stream.
        QCOMPARE(c.events.chunks.last(), QByteArray("rest"));
        ++ended;
    };
    QVERIFY(c.peer.sendAll("line\r\nrest"));
    c.peer.shutdownSend();
    QVERIFY(waitUntil([&] { return ended == 1; }));
    QTest::qWait(50);
    QCOMPARE(c.socket->State(), wsConnected);

    // The peer only stopped sending: an answer after its end still reaches it whole.
    const QByteArray answer = pattern(8 << 20);
    c.socket->SendStr(answer);
    c.socket->ShutDown(1);
    QVERIFY(c.peerEnds());
    QCOMPARE(c.peer.readError(), 0);
    QVERIFY(c.peer.received() == answer);
    // Both ends are done: the connection closes by itself, without a reset.
    QVERIFY(waitUntil([&] { return c.socket->State() == wsClosed; }));
    QCOMPARE(c.events.count("closed 0"), 1);
    QVERIFY(c.socket->Ends().finished());
    QCOMPARE(c.socket->LostSendBytes(), 0);
    QCOMPARE(ended, 1);
}

void tst_TWSocket::failedSendCountsTheLostBytes()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    c.socket->OnStreamEnded = [](TWSocket*, quint16) {};
    const QByteArray payload = pattern(16 << 20);
    c.socket->SendStr(payload);
    const qint64 queued = c.socket->BufferedSendBytes();
    QVERIFY(queued > 0);
    c.peer.abort();
    QVERIFY(waitUntil([&] { return c.socket->State() == wsClosed; }));
    QCOMPARE(c.events.count("closed 0"), 0);
    // Everything that was still queued when the peer reset is counted as lost.
    QVERIFY(c.socket->LostSendBytes() >= queued);
    QVERIFY(c.socket->LostSendBytes() <= payload.size());
}

void tst_TWSocket::destroyingFiresNothing()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    c.socket->SetLineMode(true);
    QVERIFY(c.peer.sendAll("held"));
    QTest::qWait(50);
    c.socket.reset();
    QVERIFY(drainQueued());
    QCOMPARE(c.events.log, QStringList{"connected 0"});
    QVERIFY(waitUntil([&] {
        c.peer.pump();
        return c.peer.finished();
    }));
    QCOMPARE(c.peer.readError(), ECONNRESET);
}

void tst_TWSocket::closeDelayedRunsAfterTheHandler()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    TSocketState stateInHandler = wsClosed;
    c.events.onData = [&](TWSocket* s) {
        s->CloseDelayed();
        stateInHandler = s->State();
    };
    QVERIFY(c.peer.sendAll("bye"));
    QVERIFY(waitUntil([&] { return c.socket->State() == wsClosed; }));
    QCOMPARE(stateInHandler, wsConnected);
    QCOMPARE(c.events.log, (QStringList{"connected 0", "data", "closed 0"}));
}

void tst_TWSocket::closeDelayedOnADeletedSocket()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    c.socket->CloseDelayed();
    c.socket.reset();
    QVERIFY(drainQueued());
    QCOMPARE(c.events.log, QStringList{"connected 0"});
}

void tst_TWSocket::lookupNumericInsideTheCall()
{
    TWSocket socket(nullptr);
    Recorder events;
    events.attach(socket);
    socket.DnsLookup(QStringLiteral(" 127.0.0.1 "));
    QCOMPARE(events.log, QStringList{"lookup 0"});
    QCOMPARE(socket.DnsResult(), QStringLiteral("127.0.0.1"));
    QVERIFY(drainQueued());
    QCOMPARE(events.log, QStringList{"lookup 0"});
}

void tst_TWSocket::lookupNumericErrorReachesTheCaller()
{
    // A handler that fails while the lookup completes inside the call fails the caller, who can
    // report it as its own error.
    TWSocket socket(nullptr);
    Recorder events;
    events.attach(socket);
    socket.OnDnsLookupDone = [](TWSocket*, quint16) { throw std::runtime_error("no port"); };
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, socket.DnsLookup(QStringLiteral("127.0.0.1")));
    QVERIFY(events.log.isEmpty());
}

void tst_TWSocket::lookupNameLater()
{
    TWSocket socket(nullptr);
    Recorder events;
    events.attach(socket);
    socket.DnsLookup(QStringLiteral("localhost"));
    QVERIFY(events.log.isEmpty());
    QVERIFY(waitUntil([&] { return !events.log.isEmpty(); }));
    QCOMPARE(events.log, QStringList{"lookup 0"});
    QCOMPARE(socket.DnsResult(), QStringLiteral("127.0.0.1"));
    QVERIFY(drainQueued());
    QCOMPARE(events.log.size(), 1);
}

void tst_TWSocket::lookupUnresolvable()
{
    // A name that cannot be valid fails inside the resolver of this machine, so the test asks no
    // name server anything.
    TWSocket socket(nullptr);
    Recorder events;
    events.attach(socket);
    socket.DnsLookup(QStringLiteral("nonexistent..invalid"));
    QVERIFY(events.log.isEmpty());
    QVERIFY(waitUntil([&] { return !events.log.isEmpty(); }));
    QCOMPARE(events.log, QStringList{QStringLiteral("lookup %1").arg(kErrHostNotFound)});
    QVERIFY(drainQueued());
    QCOMPARE(events.log.size(), 1);
}

void tst_TWSocket::lookupEmptyThrows()
{
    TWSocket socket(nullptr);
    Recorder events;
    events.attach(socket);
    QVERIFY_THROWS_EXCEPTION(ESocketException, socket.DnsLookup(QString()));
    QVERIFY_THROWS_EXCEPTION(ESocketException, socket.DnsLookup(QStringLiteral("  ")));
    QVERIFY(drainQueued());
    QVERIFY(events.log.isEmpty());
}

void tst_TWSocket::deletedDuringLookupFiresNothing()
{
    Recorder events;
    auto doomed = std::make_unique<TWSocket>(nullptr);
    events.attach(*doomed);
    doomed->DnsLookup(QStringLiteral("localhost"));
    doomed.reset();

    // A second lookup of the same name, started later, finishes after the first would have.
    TWSocket witness(nullptr);
    Recorder witnessEvents;
    witnessEvents.attach(witness);
    witness.DnsLookup(QStringLiteral("localhost"));
    QVERIFY(waitUntil([&] { return !witnessEvents.log.isEmpty(); }));
    QVERIFY(drainQueued());
    QVERIFY(events.log.isEmpty());
}

void tst_TWSocket::connectRefused()
{
    TWSocket socket(nullptr);
    Recorder events;
    events.attach(socket);
    socket.SetAddr(QStringLiteral("127.0.0.1"));
    socket.SetPort(QString::number(loopback::unusedPort()));
    socket.Connect();
    QVERIFY(events.log.isEmpty()); // never inside the call
    QVERIFY(waitUntil([&] { return socket.State() == wsClosed; }));
    QVERIFY(drainQueued());
    QCOMPARE(events.log, (QStringList{QStringLiteral("connected %1").arg(ECONNREFUSED),
                                      QStringLiteral("closed %1").arg(ECONNREFUSED)}));
}

void tst_TWSocket::connectBadSettingsThrow_data()
{
    QTest::addColumn<QString>("addr");
    QTest::addColumn<QString>("port");
    QTest::newRow("empty port") << "127.0.0.1"
                                << "";
    QTest::newRow("blank port") << "127.0.0.1"
                                << "   ";
    QTest::newRow("unknown service") << "127.0.0.1"
                                     << "no-such-service-here";
    QTest::newRow("port out of range") << "127.0.0.1"
                                       << "65536";
    QTest::newRow("port zero") << "127.0.0.1"
                               << "0";
    QTest::newRow("host name as address") << "localhost"
                                          << "8080";
    QTest::newRow("empty address") << ""
                                   << "8080";
}

void tst_TWSocket::connectBadSettingsThrow()
{
    QFETCH(QString, addr);
    QFETCH(QString, port);
    TWSocket socket(nullptr);
    Recorder events;
    events.attach(socket);
    socket.SetAddr(addr);
    socket.SetPort(port);
    QVERIFY_THROWS_EXCEPTION(ESocketException, socket.Connect());
    QCOMPARE(socket.State(), wsClosed);
    QVERIFY(drainQueued());
    QVERIFY(events.log.isEmpty());
}

void tst_TWSocket::sendWhenNotConnectedThrows()
{
    TWSocket socket(nullptr);
    QVERIFY_THROWS_EXCEPTION(ESocketException, socket.SendStr("x"));
    ConnectedSocket c;
    QVERIFY(c.open());
    c.socket->Close();
    QVERIFY_THROWS_EXCEPTION(ESocketException, c.socket->SendStr("x"));
}

void tst_TWSocket::throwFromConnectedAborts()
{
    ConnectedSocket c;
    c.events.attach(*c.socket);
    c.socket->OnSessionConnected = [](TWSocket*, quint16) { throw std::runtime_error("boom"); };
    c.socket->SetAddr(QStringLiteral("127.0.0.1"));
    c.socket->SetPort(QString::number(c.listener.port()));
    c.socket->Connect();
    QVERIFY(waitUntil([&] { return c.events.log.size() >= 2; }));
    QCOMPARE(c.events.log, (QStringList{"bg boom 1", "closed 0"}));
    QCOMPARE(c.socket->State(), wsClosed);
}

void tst_TWSocket::bgHandlerMayKeepTheSocket()
{
    ConnectedSocket c;
    c.events.attach(*c.socket);
    c.socket->OnSessionConnected = [](TWSocket*, quint16) { throw 42; };
    c.socket->OnBgException = [&](TWSocket*, const std::exception&, bool& canClose) {
        c.events.log << "bg";
        canClose = false;
    };
    c.socket->SetAddr(QStringLiteral("127.0.0.1"));
    c.socket->SetPort(QString::number(c.listener.port()));
    c.socket->Connect();
    QVERIFY(waitUntil([&] { return !c.events.log.isEmpty(); }));
    QVERIFY(drainQueued());
    QCOMPARE(c.events.log, QStringList{"bg"});
    QCOMPARE(c.socket->State(), wsConnected);
}

void tst_TWSocket::throwFromDataWhileReceivingIsDropped()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    c.events.onData = [](TWSocket*) { throw std::runtime_error("in data"); };
    QVERIFY(c.peer.sendAll("one"));
    QVERIFY(c.waitForChunks(1));
    QVERIFY(c.peer.sendAll("two"));
    QVERIFY(c.waitForChunks(2));
    QCOMPARE(c.events.chunks, (QList<QByteArray>{"one", "two"}));
    QCOMPARE(c.events.log, (QStringList{"connected 0", "data", "data"}));
    QCOMPARE(c.socket->State(), wsConnected);
}

void tst_TWSocket::throwFromDataWhileReceivingIsReported()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    QStringList failures;
    c.socket->OnHandlerFailed = [&](TWSocket* s, const QString& what) {
        failures << (s == c.socket.get() ? what : QStringLiteral("wrong sender"));
        // A report that fails itself changes nothing for the connection.
        if (failures.size() == 2)
            throw std::runtime_error("in the report");
    };
    int calls = 0;
    c.events.onData = [&](TWSocket*) {
        ++calls;
        if (calls == 1)
            throw std::runtime_error("in data");
        if (calls == 2)
            throw 42;
    };
    QVERIFY(c.peer.sendAll("one"));
    QVERIFY(c.waitForChunks(1));
    QCOMPARE(failures, QStringList{"in data"});
    QVERIFY(c.peer.sendAll("two"));
    QVERIFY(c.waitForChunks(2));
    QCOMPARE(failures, (QStringList{"in data", QString::fromLatin1(kUnknownHandlerFailure)}));
    QVERIFY(c.peer.sendAll("three"));
    QVERIFY(c.waitForChunks(3));
    QCOMPARE(c.events.chunks, (QList<QByteArray>{"one", "two", "three"}));
    QCOMPARE(failures.size(), 2);
    QCOMPARE(c.events.log, (QStringList{"connected 0", "data", "data", "data"}));
    QCOMPARE(c.socket->State(), wsConnected);

    // The connection still carries both ways.
    c.socket->SendStr("answer");
    QVERIFY(c.peerReceives(6));
    QCOMPARE(c.peer.received(), QByteArray("answer"));
}

void tst_TWSocket::throwAtCloseFlushIsBackground()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    c.socket->SetLineMode(true);
    c.events.onData = [&](TWSocket*) {
        if (!c.events.chunks.last().endsWith("\r\n"))
            throw std::runtime_error("at close");
    };
    QVERIFY(c.peer.sendAll("a\r\nrest"));
    c.peer.close();
    QVERIFY(waitUntil([&] { return c.socket->State() == wsClosed; }));
    QVERIFY(drainQueued());
    QCOMPARE(c.events.log,
             (QStringList{"connected 0", "data", "data", "bg at close 1", "closed 0"}));
}

void tst_TWSocket::throwFromLookupDoneIsBackground()
{
    TWSocket socket(nullptr);
    Recorder events;
    events.attach(socket);
    socket.OnDnsLookupDone = [](TWSocket*, quint16) { throw std::runtime_error("in lookup"); };
    socket.DnsLookup(QStringLiteral("localhost"));
    QVERIFY(waitUntil([&] { return !events.log.isEmpty(); }));
    QCOMPARE(events.log, QStringList{"bg in lookup 1"});
}

void tst_TWSocket::throwDuringRedeliveryIsBackground()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    c.socket->SetLineMode(true);
    QVERIFY(c.peer.sendAll("held"));
    QTest::qWait(50);
    c.events.onData = [](TWSocket*) { throw std::runtime_error("redelivered"); };
    c.socket->SetLineMode(false);
    QVERIFY(waitUntil([&] { return c.socket->State() == wsClosed; }));
    QCOMPARE(c.events.chunks, QList<QByteArray>{"held"});
    QCOMPARE(c.events.log, (QStringList{"connected 0", "data", "bg redelivered 1", "closed 0"}));
}

void tst_TWSocket::pausedReadingPushesBack()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    c.socket->PauseReading();
    QVERIFY(c.socket->ReadingPaused());

    const QByteArray payload = pattern(32 << 20);
    qint64 sent = 0;
    // Until the system's buffers on both sides are full; bounded by the payload.
    for (int round = 0; round < 1000 && sent < payload.size(); ++round) {
        const qint64 n = c.peer.sendSome(payload.constData() + sent, payload.size() - sent);
        if (n == 0)
            break;
        sent += n;
    }
    QVERIFY(sent < payload.size());
    QTest::qWait(50);
    QCOMPARE(c.events.dataEvents, 0);

    c.socket->ResumeReading();
    QVERIFY(waitUntil([&] {
        if (sent < payload.size())
            sent += c.peer.sendSome(payload.constData() + sent, payload.size() - sent);
        qint64 got = 0;
        for (const QByteArray& chunk : c.events.chunks)
            got += chunk.size();
        return got == payload.size();
    }));
    QVERIFY(c.events.joined() == payload);
    // One readiness event reads a bounded amount.
    QVERIFY(c.events.largestChunk <= TWSocket::kReadBudget);
    QVERIFY(c.events.dataEvents > 1);
}

void tst_TWSocket::dataSentWhenTheQueueDrains()
{
    ConnectedSocket c;
    QVERIFY(c.open());
    c.socket->SendStr("small");
    QCOMPARE(c.socket->BufferedSendBytes(), qint64(0));
    const QByteArray payload = pattern(32 << 20);
    c.socket->SendStr(payload);
    QVERIFY(c.socket->BufferedSendBytes() > 0);
    QVERIFY(drainQueued());
    QCOMPARE(c.events.count("sent"), 0);

    QVERIFY(c.peerReceives(payload.size() + 5));
    QVERIFY(waitUntil([&] { return c.events.count("sent") == 1; }));
    QCOMPARE(c.socket->BufferedSendBytes(), qint64(0));
    QVERIFY(c.peer.received() == "small" + payload);
}

QTEST_GUILESS_MAIN(tst_TWSocket)
#include "tst_twsocket.moc"
