// Resets and full closes with data in flight both ways, each checked against the log: every byte
// that the log shows as passed either reached its peer or is counted in an error entry. A count
// is exact where the system tells what the peer acknowledged and the peer cannot have thrown any
// of it away; otherwise the entry says "at least", and the count may fall short only by what the
// peer's receive buffer can hold.
//
// A peer that must not read gets a small receive buffer, fixed before its connection is made, so
// that what it acknowledges unread does not depend on the system's buffer sizes.

#include "OpenedPair.h"
#include "RelayFixture.h"

#include "TClient.h"
#include "TWSocketServer.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

namespace {

constexpr qsizetype kKiB = 1 << 10;
constexpr qsizetype kMiB = 1 << 20;
// The receive buffer of a peer that must not read; the system doubles it for its bookkeeping.
constexpr SocketBuffers kSmallReceive{16 * 1024, 0};
// The most that such a peer can have acknowledged without reading it, with room to spare.
constexpr qint64 kUnreadBound = 256 * 1024;

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(gen.generate());
    return data;
}

enum class Side
{
    Local,
    Remote,
};

// The counts of one side's error entries, read back from their sentences.
struct Reported
{
    int entries = 0;
    qint64 bytes = 0;
    bool atLeast = false;
    QStringList causes;
};

Reported reported(const RelayFixture& app, const QByteArray& title)
{
    static const QRegularExpression counted(
        QStringLiteral("^(at least )?([0-9][0-9,]*) bytes? from the (remote|local side) "
                       "(was|were) not delivered: (.*)$"));
    static const QRegularExpression nothing(QStringLiteral(
        "^no bytes from the (remote|local side) (were lost|are known to be lost): (.*)$"));
    Reported r;
    for (qsizetype i : app.entriesTitled(title)) {
        const QString text = QString::fromUtf8(app.store().entryData(i).toByteArray());
        ++r.entries;
        if (const QRegularExpressionMatch m = counted.match(text); m.hasMatch()) {
            r.bytes += m.captured(2).remove(u',').toLongLong();
            r.atLeast = r.atLeast || !m.captured(1).isEmpty();
            r.causes.append(m.captured(5));
        } else if (const QRegularExpressionMatch n = nothing.match(text); n.hasMatch()) {
            r.atLeast = r.atLeast || n.captured(2) == QLatin1String("are known to be lost");
            r.causes.append(n.captured(3));
        } else {
            qWarning("not a loss sentence: %s", qPrintable(text));
            r.causes.append(QStringLiteral("?"));
        }
    }
    return r;
}

// Logged bytes toward one peer: what arrived and what the log counts as lost must make up all of
// them, exactly or, for "at least", but for what the peer may have acknowledged unread.
bool accountedFor(qint64 logged, qint64 arrived, const Reported& lost, QString* why)
{
    QStringList causes = lost.causes;
    causes.removeDuplicates();
    *why = QStringLiteral("logged %1, arrived %2, reported lost %3%4 in %5 entries (%6)")
               .arg(logged)
               .arg(arrived)
               .arg(lost.atLeast ? "at least " : "")
               .arg(lost.bytes)
               .arg(lost.entries)
               .arg(causes.join(QStringLiteral("; ")));
    qInfo("%s", qPrintable(*why));
    if (!lost.atLeast)
        return arrived + lost.bytes == logged;
    return arrived + lost.bytes <= logged && logged - arrived - lost.bytes <= kUnreadBound;
}

Side other(Side s)
{
    return s == Side::Local ? Side::Remote : Side::Local;
}

// A pair through the relay, with peers whose receive buffers are small where they must be.
struct Pair
{
    Pair(bool smallLocal, bool smallRemote)
        : remoteListener(smallRemote ? kSmallReceive : SocketBuffers{})
    {
        OpenedPair opened =
            openPair(app, remoteListener,
                     PairOptions().withLocalBuffers(smallLocal ? kSmallReceive : SocketBuffers{}));
        local = std::move(opened.local);
        remote = opened.far;
        pair = opened.pair;
    }
    bool ready() const { return local && remote && pair; }
    RawPeer* peer(Side s) const { return s == Side::Local ? local.get() : remote; }
    // The relay's socket toward a side.
    TWSocket* toward(Side s) const
    {
        return s == Side::Local ? static_cast<TWSocket*>(pair) : pair->RemoteSocket;
    }
    QByteArray logged(Side toSide) const
    {
        return app.joinedData(toSide == Side::Local ? "From Remote" : "From Local");
    }
    // The relay holds bytes for a side and has stopped reading the other one: the system pushes
    // back on the sender. (The queue may stay under the relay's bound: it is read again only
    // once it has drained.)
    bool pushedBack(Side toSide) const
    {
        return toward(toSide)->BufferedSendBytes() > 0 && toward(other(toSide))->ReadingPaused();
    }
    Reported losses(Side toSide) const
    {
        return reported(app, toSide == Side::Local ? "Error: Local has closed"
                                                   : "Error: Remote has closed");
    }

    RawListener remoteListener;
    RelayFixture app;
    std::unique_ptr<RawPeer> local;
    RawPeer* remote = nullptr;
    TClient* pair = nullptr;
};

const char* sideName(Side s)
{
    return s == Side::Local ? "the local side" : "the remote side";
}

} // namespace

Q_DECLARE_METATYPE(Side)

class TestRelayLosses : public QObject
{
    Q_OBJECT

private slots:
    void resets_data();
    void resets();
    void drainBoundCutsTheWait_data();
    void drainBoundCutsTheWait();
    void localFullClose_data();
    void localFullClose();
};

void TestRelayLosses::resets_data()
{
    QTest::addColumn<Side>("resetting");
    // The resetting peer reads this much first, then stops; 0: it never reads.
    QTest::addColumn<qsizetype>("readFirst");
    // The surviving peer reads only once the relay has noticed the reset.
    QTest::addColumn<bool>("slowSurvivor");

    QTest::newRow("local resets with 8 MiB queued for a slow remote")
        << Side::Local << qsizetype(0) << true;
    QTest::newRow("remote resets with 8 MiB queued for a slow local side")
        << Side::Remote << qsizetype(0) << true;
    QTest::newRow("local stops reading, then resets") << Side::Local << 1 * kMiB << false;
    QTest::newRow("remote stops reading, then resets") << Side::Remote << 1 * kMiB << false;
}

void TestRelayLosses::resets()
{
    QFETCH(Side, resetting);
    QFETCH(qsizetype, readFirst);
    QFETCH(bool, slowSurvivor);
    const Side surviving = other(resetting);

    // Both peers get small buffers: the resetting one must not read, and a slow survivor must not
    // take the bytes meant for it into a buffer of many megabytes.
    Pair p(true, true);
    QVERIFY(p.ready());
    RawPeer* victim = p.peer(resetting);
    RawPeer* survivor = p.peer(surviving);
    victim->setReading(readFirst > 0);
    if (readFirst > 0)
        victim->onRead = [readFirst](RawPeer* peer) {
            if (peer->receivedTotal >= readFirst)
                peer->setReading(false);
        };
    survivor->setReading(!slowSurvivor);

    // Data in flight both ways: both peers send 8 MiB, and the relay's queues toward the peers
    // that do not read fill up.
    const QByteArray toSurvivor = randomBytes(8 * kMiB, 1);
    const QByteArray toVictim = randomBytes(8 * kMiB, 2);
    victim->write(toSurvivor);
    survivor->write(toVictim);
    QVERIFY(waitFor([&] { return victim->receivedTotal >= readFirst; }, 60000));
    QVERIFY(waitFor([&] { return p.pushedBack(resetting); }, 60000));
    if (slowSurvivor)
        QVERIFY(waitFor([&] { return p.pushedBack(surviving); }, 60000));
    const qint64 victimArrived = victim->receivedTotal;
    victim->close(true);

    // The relay notices, and the survivor then reads what it was sent before the reset.
    QVERIFY(waitFor([&] { return p.losses(resetting).entries > 0; }, 60000));
    survivor->setReading(true);
    QVERIFY(waitFor([&] { return survivor->eof; }, 60000));
    QVERIFY2(survivor->resetSeen(), "the reset was not carried across");

    // Everything logged toward the survivor reached it, and nothing toward it counts as lost.
    const QByteArray passed = p.logged(surviving);
    QCOMPARE(survivor->receivedTotal, passed.size());
    QVERIFY(survivor->received == passed);
    QVERIFY(toSurvivor.startsWith(passed));
    QCOMPARE(p.losses(surviving).entries, 0);

    // Toward the peer that reset: what did not arrive is counted, as "at least", since the reset
    // may have thrown away what its system had acknowledged.
    const Reported lost = p.losses(resetting);
    QString why;
    QVERIFY2(accountedFor(p.logged(resetting).size(), victimArrived, lost, &why), qPrintable(why));
    QVERIFY(lost.atLeast);
    for (const QString& cause : lost.causes)
        QCOMPARE(cause, QStringLiteral("%1 reset the connection").arg(sideName(resetting)));

    QVERIFY(p.app.waitForPairs(0));
    QCOMPARE(p.app.titles().last(), QByteArray("Connection Closed"));
}

void TestRelayLosses::drainBoundCutsTheWait_data()
{
    QTest::addColumn<Side>("resetting");
    QTest::newRow("local resets, the remote never reads") << Side::Local;
    QTest::newRow("remote resets, the local side never reads") << Side::Remote;
}

void TestRelayLosses::drainBoundCutsTheWait()
{
    QFETCH(Side, resetting);
    const Side surviving = other(resetting);
    Pair p(true, true);
    QVERIFY(p.ready());
    RawPeer* victim = p.peer(resetting);
    RawPeer* survivor = p.peer(surviving);
    // The bound counts time without progress; a peer that reads nothing makes none, however fast
    // the machine is. A short bound keeps the test short.
    constexpr std::chrono::milliseconds kBound{300};
    p.toward(surviving)->SetDrainBound(kBound);
    survivor->setReading(false);

    victim->write(randomBytes(8 * kMiB, 3));
    QVERIFY(waitFor([&] { return p.pushedBack(surviving); }, 60000));
    victim->close(true);

    // The relay resets the survivor once it has taken nothing for the bound, and says how much it
    // did not get: exactly, since the reset is the relay's own.
    QVERIFY(waitFor([&] { return p.losses(surviving).entries > 0; }, 60000));
    survivor->setReading(true);
    QVERIFY(waitFor([&] { return survivor->eof; }, 60000));
    QVERIFY(survivor->resetSeen());
    const Reported lost = p.losses(surviving);
    QCOMPARE(lost.entries, 1);
    QVERIFY(!lost.atLeast);
    QVERIFY(lost.bytes > 0);
    QCOMPARE(lost.causes.value(0),
             QStringLiteral("%1 took nothing for 300 ms").arg(sideName(surviving)));
    QString why;
    QVERIFY2(accountedFor(p.logged(surviving).size(), survivor->receivedTotal, lost, &why),
             qPrintable(why));
    QVERIFY(p.logged(surviving).startsWith(survivor->received));
    QVERIFY(p.app.waitForPairs(0));
}

void TestRelayLosses::localFullClose_data()
{
    QTest::addColumn<qsizetype>("fromRemote");
    QTest::newRow("then 1 byte from the remote") << qsizetype(1);
    QTest::newRow("then 64 KiB from the remote") << 64 * kKiB;
    QTest::newRow("then 16 MiB from the remote") << 16 * kMiB;
}

void TestRelayLosses::localFullClose()
{
    QFETCH(qsizetype, fromRemote);
    Pair p(false, false);
    QVERIFY(p.ready());

    // The local peer sends a request and closes its socket fully; its end reaches the remote
    // peer, which answers into a connection that nobody reads any more, and keeps it open.
    const QByteArray request = randomBytes(64 * kKiB, 4);
    p.local->write(request);
    QVERIFY(waitFor([&] { return p.remote->receivedTotal == request.size(); }));
    p.local->close();
    QVERIFY(waitFor([&] { return p.remote->eof; }));
    QVERIFY(p.remote->received == request);
    p.remote->write(randomBytes(fromRemote, 5));

    // However the answer went (all into the system at once, or cut by a failed send), every
    // byte of it that the log shows is counted as not delivered, and exactly: the local peer
    // never acknowledged any of it.
    QVERIFY(waitFor([&] { return p.losses(Side::Local).bytes >= p.logged(Side::Local).size(); },
                    60000));
    QVERIFY(waitFor([&] { return p.remote->resetSeen(); }, 60000));
    QVERIFY(p.app.waitForPairs(0));
    const Reported lost = p.losses(Side::Local);
    QString why;
    QVERIFY(p.logged(Side::Local).size() > 0);
    QVERIFY2(accountedFor(p.logged(Side::Local).size(), 0, lost, &why), qPrintable(why));
    QVERIFY2(!lost.atLeast, qPrintable(why));
    for (const QString& cause : lost.causes)
        QCOMPARE(cause, QStringLiteral("the local side closed the connection"));
    // The request passed whole, and nothing toward the remote side is counted as lost.
    QVERIFY(p.logged(Side::Remote) == request);
    QCOMPARE(p.losses(Side::Remote).entries, 0);
}

QTEST_MAIN(TestRelayLosses)
#include "tst_relaylosses.moc"
