// Faults on demand, each checked from both peers: the bytes that arrive against those the log
// shows and counts as lost, and, for the faults that hold bytes back, a lower bound on the time
// they took. No test bounds a time from above: how close the relay keeps to a delay or a rate is
// measured in the benchmarks, where a loaded machine cannot make a test fail.

#include "OpenedPair.h"
#include "RelayFixture.h"
#include "TestAuthority.h"
#include "TlsPeer.h"

#include "ConnectionsWindow.h"
#include "DirectionFaults.h"
#include "FaultSettings.h"
#include "FaultsDialog.h"
#include "ProgramObjects.h"
#include "TClient.h"
#include "TMain.h"
#include "TlsError.h"
#include "TlsPipeContext.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

QByteArray filled(qsizetype size, char first)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(first + i % 26);
    return bytes;
}

FaultSettings delayBothWays(qint64 ms)
{
    FaultSettings f;
    f.upstream.delayMs = f.downstream.delayMs = ms;
    return f;
}

QByteArray firstData(const RelayFixture& app, const QByteArray& title)
{
    const QList<qsizetype> found = app.entriesTitled(title);
    if (found.isEmpty())
        return QByteArray();
    const QByteArrayView data = app.store().entryData(found.first());
    return QByteArray(data.data(), data.size());
}

qsizetype largestEntry(const RelayFixture& app, const QByteArray& title)
{
    qsizetype largest = 0;
    for (qsizetype i : app.entriesTitled(title))
        largest = std::max(largest, app.store().entryData(i).size());
    return largest;
}

} // namespace

class TestPairFaults : public QObject
{
    Q_OBJECT

private slots:
    void delayHoldsEveryChunk();
    void delayIsBoundedByFlowControl();
    void delayKeepsTheEndAfterTheBytes();
    void delayedBytesGoBeforeAReset();
    void rateBoundsEveryRead();
    void resetAfterCutsAndCountsBothWays();
    void stallAndRelease_data();
    void stallAndRelease();
    void changeReachesLivePairsOnRelayThreads();
    void faultsOnTlsPlaintext();
    void dialogReadsTheUnits();
    void menuItemSetsFaultsOfLivePairs();
    void faultsOfOnePairLeaveTheOthers();
};

void TestPairFaults::delayHoldsEveryChunk()
{
    RawListener remote;
    RelayFixture app;
    Main->SetFaults(delayBothWays(300));
    auto [opened, local, far, pair] = openPair(app, remote);
    QVERIFY(opened);
    QCOMPARE(app.entriesTitled("Fault: set").size(), 1);
    QCOMPARE(firstData(app, "Fault: set"), QByteArray("Delay 300 ms both ways."));

    QElapsedTimer clock;
    clock.start();
    local->write("hello");
    settle(100);
    // Logged when sent, not when it came.
    QVERIFY(app.entriesTitled("From Local").isEmpty());
    QCOMPARE(far->receivedTotal, 0);
    QVERIFY(waitFor([&] { return far->receivedTotal >= 5; }));
    QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(far->received, QByteArray("hello"));
    QCOMPARE(app.joinedData("From Local"), QByteArray("hello"));

    clock.restart();
    far->write("world!");
    QVERIFY(waitFor([&] { return local->receivedTotal >= 6; }));
    QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(local->received, QByteArray("world!"));
    QCOMPARE(app.joinedData("From Remote"), QByteArray("world!"));
}

void TestPairFaults::delayIsBoundedByFlowControl()
{
    RawListener remote;
    RelayFixture app;
    FaultSettings f;
    f.upstream.delayMs = 200;
    Main->SetFaults(f);
    auto [opened, local, far, pair] = openPair(app, remote);
    QVERIFY(opened);
    const QByteArray data = filled(6 << 20, 'a');
    local->write(data);
    qint64 mostHeld = 0;
    QVERIFY(waitFor([&] {
        mostHeld = std::max(mostHeld, pair->Upstream.DelayedBytes());
        return far->receivedTotal >= data.size();
    }));
    // The source pauses once the delayed bytes reach the bound; one read may pass it.
    QVERIFY2(mostHeld <= TClient::kQueueBound + TWSocket::kReadBudget,
             qPrintable(QString::number(mostHeld)));
    QVERIFY(mostHeld > 0);
    QVERIFY(far->received == data);
    QCOMPARE(app.bytesTitled("From Local"), data.size());
}

void TestPairFaults::delayKeepsTheEndAfterTheBytes()
{
    RawListener remote;
    RelayFixture app;
    Main->SetFaults(delayBothWays(200));
    auto [opened, local, far, pair] = openPair(app, remote);
    QVERIFY(opened);
    QElapsedTimer clock;
    clock.start();
    local->write("last words");
    local->shutdownWrite();
    QVERIFY(waitFor([&] { return far->eof; }));
    QVERIFY2(clock.elapsed() >= 200, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(far->received, QByteArray("last words"));
    far->write("reply");
    far->shutdownWrite();
    QVERIFY(waitFor([&] { return local->eof; }));
    QCOMPARE(local->received, QByteArray("reply"));
    QVERIFY(waitFor([&] { return !app.entriesTitled("Connection Closed").isEmpty(); }));
    QVERIFY(!local->resetSeen());
    QVERIFY(!far->resetSeen());
}

// A peer that resets after sending: what it sent is still delivered after the delay, then the
// reset is carried across.
void TestPairFaults::delayedBytesGoBeforeAReset()
{
    RawListener remote;
    RelayFixture app;
    Main->SetFaults(delayBothWays(300));
    auto [opened, local, far, pair] = openPair(app, remote);
    QVERIFY(opened);
    QVERIFY(local->writeNow("before the reset"));
    QVERIFY(waitFor([&] { return pair->Upstream.DelayedBytes() > 0; }));
    local->close(true);
    QVERIFY(waitFor([&] { return far->resetSeen(); }));
    QCOMPARE(far->received, QByteArray("before the reset"));
    QCOMPARE(app.joinedData("From Local"), QByteArray("before the reset"));
    QVERIFY(waitFor([&] { return !app.entriesTitled("Connection Closed").isEmpty(); }));
}

void TestPairFaults::rateBoundsEveryRead()
{
    RawListener remote;
    RelayFixture app;
    constexpr qint64 rate = 64 * 1024;
    FaultSettings f;
    f.upstream.bytesPerSecond = rate;
    Main->SetFaults(f);
    auto [opened, local, far, pair] = openPair(app, remote);
    QVERIFY(opened);
    const QByteArray data = filled(64 * 1024, 'k');
    QElapsedTimer clock;
    clock.start();
    local->write(data);
    QVERIFY(waitFor([&] { return far->receivedTotal >= data.size(); }));
    // A tenth of a second's worth may go at once; the rest keeps to the rate.
    const qint64 leastMs = (data.size() - rate / 10) * 1000 / rate;
    QVERIFY2(clock.elapsed() >= leastMs,
             qPrintable(QStringLiteral("%1 < %2").arg(clock.elapsed()).arg(leastMs)));
    QVERIFY(far->received == data);
    QCOMPARE(app.bytesTitled("From Local"), data.size());
    // Each entry is one read, and no read took more than the budget held.
    QVERIFY2(largestEntry(app, "From Local") <= rate / 10,
             qPrintable(QString::number(largestEntry(app, "From Local"))));
    QVERIFY(app.entriesTitled("From Local").size() >= 9);

    // The other way is not bound.
    const QByteArray back = filled(512 * 1024, 'r');
    far->write(back);
    QVERIFY(waitFor([&] { return local->receivedTotal >= back.size(); }));
    QVERIFY(local->received == back);
}

void TestPairFaults::resetAfterCutsAndCountsBothWays()
{
    RawListener remote;
    RelayFixture app;
    FaultSettings f;
    f.resetAfterBytes = 1000;
    Main->SetFaults(f);
    auto [opened, local, far, pair] = openPair(app, remote);
    QVERIFY(opened);
    QCOMPARE(firstData(app, "Fault: set"), QByteArray("Reset after 1,000 bytes."));

    const QByteArray up = filled(600, 'a');
    local->write(up);
    QVERIFY(waitFor([&] { return far->receivedTotal >= up.size(); }));
    QVERIFY(app.entriesTitled("Fault: reset after 1,000 bytes").isEmpty());
    // The bound counts both ways: 400 of these 600 bytes are left to it.
    const QByteArray down = filled(600, 'A');
    far->write(down);
    QVERIFY(waitFor([&] { return local->resetSeen() && far->resetSeen(); }));
    // The log says what was handed on (below); the peer may have read less of it, since a reset
    // drops what its program had not read yet when it came.
    QVERIFY2(down.left(400).startsWith(local->received), local->received.constData());
    QCOMPARE(far->received, up);
    QCOMPARE(app.entriesTitled("Fault: reset after 1,000 bytes").size(), 1);
    QVERIFY(waitFor([&] { return app.joinedData("From Remote") == down.left(400); }));
    QCOMPARE(app.joinedData("From Local"), up);
    QCOMPARE(app.entriesTitled("Error: Local has closed").size(), 1);
    QCOMPARE(firstData(app, "Error: Local has closed"),
             QByteArray("200 bytes from the remote were not delivered: the relay closed the "
                        "connection to the local side"));
    QVERIFY(app.entriesTitled("Error: Remote has closed").isEmpty());
    QVERIFY(waitFor([&] { return !app.entriesTitled("Connection Closed").isEmpty(); }));
}

void TestPairFaults::stallAndRelease_data()
{
    QTest::addColumn<bool>("localStalled");
    QTest::newRow("local") << true;
    QTest::newRow("remote") << false;
}

void TestPairFaults::stallAndRelease()
{
    QFETCH(bool, localStalled);
    RawListener remote;
    RelayFixture app;
    FaultSettings f;
    (localStalled ? f.upstream : f.downstream).stall = true;
    Main->SetFaults(f);
    auto [opened, local, far, pair] = openPair(app, remote);
    QVERIFY(opened);
    RawPeer* stalled = localStalled ? local.get() : far;
    RawPeer* other = localStalled ? far : local.get();
    QCOMPARE(firstData(app, "Fault: set"), localStalled
                                               ? QByteArray("The local side is not read.")
                                               : QByteArray("The remote side is not read."));

    stalled->write("held back");
    // The other side is read all the while.
    other->write("goes through");
    QVERIFY(waitFor([&] { return stalled->receivedTotal >= 12; }));
    QCOMPARE(stalled->received, QByteArray("goes through"));
    settle(300);
    QCOMPARE(other->receivedTotal, 0);
    QVERIFY((localStalled ? static_cast<TWSocket*>(pair) : pair->RemoteSocket)->ReadingPaused());

    Main->SetFaults(FaultSettings{});
    QVERIFY(waitFor([&] { return other->receivedTotal >= 9; }));
    QCOMPARE(other->received, QByteArray("held back"));
    QCOMPARE(app.entriesTitled("Fault: cleared").size(), 1);
    QCOMPARE(firstData(app, "Fault: cleared"), QByteArray("No faults."));
}

void TestPairFaults::changeReachesLivePairsOnRelayThreads()
{
    RawListener remote;
    RelayFixture app(2);
    QVERIFY(app.listen(kLoopback, remote.port()) != 0);
    std::vector<std::unique_ptr<RawPeer>> locals;
    for (int i = 0; i < 4; ++i)
        locals.push_back(RawPeer::connectTo(app.localPort));
    QVERIFY(waitFor([&] { return remote.peers.size() == 4 && app.waitForOpened(4); }));
    QVERIFY(app.entriesTitled("Fault: set").isEmpty());

    FaultSettings f;
    f.upstream.delayMs = 300;
    Main->SetFaults(f);
    QVERIFY(waitFor([&] { return app.entriesTitled("Fault: set").size() == 4; }));
    QElapsedTimer clock;
    clock.start();
    for (auto& peer : locals)
        peer->write("ping");
    QVERIFY(waitFor([&] {
        qint64 all = 0;
        for (auto& peer : remote.peers)
            all += peer->receivedTotal;
        return all >= 16;
    }));
    QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));

    // Setting the same faults again writes nothing; a new pair starts with them.
    Main->SetFaults(f);
    locals.push_back(RawPeer::connectTo(app.localPort));
    QVERIFY(waitFor([&] { return app.entriesTitled("Fault: set").size() == 5; }));
    settle(100);
    QCOMPARE(app.entriesTitled("Fault: set").size(), 5);
}

void TestPairFaults::faultsOnTlsPlaintext()
{
    TestAuthority authority;
    QVERIFY(authority.make());
    qputenv("SSL_CERT_FILE", QFile::encodeName(authority.authorityFile()));
    qunsetenv("SSLKEYLOGFILE");
    RawListener listener;
    RelayFixture app;
    TlsSettings tls;
    tls.local = TlsSettings::Local::Generate;
    tls.remote = TlsSettings::Remote::Verify;
    try {
        Main->SetTlsSettings(tls);
    } catch (const TlsError& e) {
        QFAIL(qPrintable(e.reason()));
    }
    FaultSettings f = delayBothWays(200);
    f.resetAfterBytes = 1000;
    Main->SetFaults(f);
    QVERIFY(app.listen(kLoopback, listener.port()) != 0);

    const TlsPipeContext clientContext = authority.clientContext();
    const TlsPipeContext serverContext = authority.serverContext();
    TlsPipe::ClientOptions options;
    options.host = QStringLiteral("localhost");
    std::unique_ptr<TlsPeer> local = TlsPeer::client(app.localPort, clientContext, options);
    QVERIFY(waitFor([&] { return !listener.peers.empty(); }));
    std::unique_ptr<TlsPeer> remote = TlsPeer::server(listener.peers.front().get(), serverContext);
    QVERIFY(waitFor([&] { return local->established() && remote->established(); }));

    QElapsedTimer clock;
    clock.start();
    const QByteArray up = filled(700, 'p');
    local->write(up);
    QVERIFY(waitFor([&] { return remote->received.size() >= up.size(); }));
    QVERIFY2(clock.elapsed() >= 200, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(remote->received, up);
    // The bound counts plaintext: 300 bytes are left of it.
    const QByteArray down = filled(500, 'P');
    remote->write(down);
    QVERIFY(waitFor([&] { return local->raw().resetSeen() && remote->raw().resetSeen(); }));
    QCOMPARE(local->received, down.left(300));
    QCOMPARE(app.entriesTitled("Fault: reset after 1,000 bytes").size(), 1);
    QCOMPARE(app.bytesTitled("From Local") + app.bytesTitled("From Remote"), qsizetype(1000));
    QCOMPARE(firstData(app, "Error: Local has closed"),
             QByteArray("200 bytes from the remote were not delivered: the relay closed the "
                        "connection to the local side"));
}

void TestPairFaults::dialogReadsTheUnits()
{
    RelayFixture app;
    QVERIFY(Main->Faults1);
    QCOMPARE(Main->Faults1->text(), QStringLiteral("&Faults\u2026"));

    FaultSettings current;
    current.upstream.delayMs = 1500;
    current.downstream.bytesPerSecond = 64 * 1024;
    current.resetAfterBytes = 1 << 20;
    current.downstream.stall = true;
    FaultsDialog dialog(current);
    QCOMPARE(dialog.DelayUp->text(), QStringLiteral("1500ms"));
    QCOMPARE(dialog.DelayDown->text(), QString());
    QCOMPARE(dialog.RateDown->text(), QStringLiteral("64K"));
    QCOMPARE(dialog.ResetAfter->text(), QStringLiteral("1M"));
    QVERIFY(dialog.StallRemote->isChecked());
    QVERIFY(dialog.ReadBoxes().isEmpty());
    QVERIFY(dialog.Settings() == current);

    dialog.DelayDown->setText(QStringLiteral("2s"));
    dialog.RateUp->setText(QStringLiteral("1G"));
    dialog.ResetAfter->clear();
    dialog.StallLocal->setChecked(true);
    dialog.StallRemote->setChecked(false);
    QVERIFY(dialog.ReadBoxes().isEmpty());
    QCOMPARE(dialog.Settings().downstream.delayMs, 2000);
    QCOMPARE(dialog.Settings().upstream.bytesPerSecond, qint64(1) << 30);
    QCOMPARE(dialog.Settings().resetAfterBytes, 0);
    QVERIFY(dialog.Settings().upstream.stall);
    QVERIFY(!dialog.Settings().downstream.stall);

    // A box that holds no quantity keeps the dialog open and says why.
    const FaultSettings before = dialog.Settings();
    for (QLineEdit* box : {dialog.DelayUp, dialog.RateDown, dialog.ResetAfter}) {
        const QString kept = box->text();
        box->setText(QStringLiteral("soon"));
        QVERIFY(!dialog.ReadBoxes().isEmpty());
        box->setText(QStringLiteral("0"));
        QVERIFY(!dialog.ReadBoxes().isEmpty());
        box->setText(kept);
    }
    dialog.DelayUp->setText(QStringLiteral("5 parsecs"));
    dialog.accept();
    QVERIFY(dialog.result() != QDialog::Accepted);
    QVERIFY(!dialog.Problem->isHidden());
    QVERIFY(dialog.Settings() == before);
}

// The pop-up menu's item, as a user chooses it: the dialog opens with the faults in force, and
// OK gives the new ones to the pair that is open.
void TestPairFaults::menuItemSetsFaultsOfLivePairs()
{
    RawListener remote;
    RelayFixture app;
    auto [opened, local, far, pair] = openPair(app, remote);
    QVERIFY(opened);
    bool seen = false;
    QTimer::singleShot(0, [&seen] {
        auto* dialog = qobject_cast<FaultsDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = true;
        dialog->StallRemote->setChecked(true);
        dialog->ResetAfter->setText(QStringLiteral("64K"));
        dialog->accept();
    });
    Main->Faults1->trigger();
    QVERIFY(seen);
    QVERIFY(Main->Faults().downstream.stall);
    QCOMPARE(Main->Faults().resetAfterBytes, 64 * 1024);
    QCOMPARE(pair->Faults().resetAfterBytes, 64 * 1024);
    QCOMPARE(firstData(app, "Fault: set"),
             QByteArray("Reset after 65,536 bytes; the remote side is not read."));
    QVERIFY(pair->RemoteSocket->ReadingPaused());

    // Cancel changes nothing.
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<FaultsDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    Main->Faults1->trigger();
    QVERIFY(Main->Faults().downstream.stall);
    QCOMPARE(app.entriesTitled("Fault: set").size(), 1);
}

// The Connections window's Faults button, as a user chooses it: the dialog opens for the selected
// pair with the faults of every pair, and OK gives the new ones to that pair alone, on its relay
// thread; the pair beside it goes on as it was.
void TestPairFaults::faultsOfOnePairLeaveTheOthers()
{
    RawListener remote;
    RelayFixture app(2);
    auto [openedA, localA, farA, pairA] = openPair(app, remote);
    QVERIFY(openedA);
    auto [openedB, localB, farB, pairB] = openPair(app, remote);
    QVERIFY(openedB);
    const quint32 a = pairA->PairNumber;
    const quint32 b = pairB->PairNumber;
    Main->ShowConnections();
    ConnectionsWindow* window = Main->Connections();
    QVERIFY(window->SelectPair(a));
    QVERIFY(window->FaultsBtn->isEnabled());

    QString title;
    bool empty = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<FaultsDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        empty = dialog->ResetAfter->text().isEmpty() && !dialog->StallRemote->isChecked();
        dialog->ResetAfter->setText(QStringLiteral("10"));
        dialog->accept();
    });
    window->FaultsBtn->click();
    QCOMPARE(title, QStringLiteral("Faults of pair %1").arg(a));
    QVERIFY(empty);
    // The faults of every pair are not changed by it.
    QCOMPARE(Main->Faults().resetAfterBytes, 0);

    QVERIFY(waitFor([&] { return app.entriesTitled("Fault: set").size() == 1; }));
    const qsizetype entry = app.entriesTitled("Fault: set").first();
    QCOMPARE(app.store().entryOrigin(entry).pair, a);
    QCOMPARE(firstData(app, "Fault: set"), QByteArray("Reset after 10 bytes."));

    const QByteArray sent = filled(100, 'a');
    localA->write(sent);
    localB->write(sent);
    QVERIFY(waitFor([&] { return farB->receivedTotal == sent.size(); }));
    QCOMPARE(farB->received, sent);
    QVERIFY(waitFor([&] { return farA->resetSeen() || farA->error != 0; }));
    // The relay handed on exactly the bytes up to the bound. What the far peer read of them may be
    // less: its system acknowledged them before the reset came, and a reset drops what the
    // program had not read yet, which a slow test peer (under a sanitizer) may not have.
    const auto handedOnA = [&] {
        QByteArray bytes;
        for (const qsizetype e : app.entriesTitled("From Local"))
            if (app.store().entryOrigin(e).pair == a) {
                const QByteArrayView data = app.store().entryData(e);
                bytes.append(data.data(), data.size());
            }
        return bytes;
    };
    QVERIFY(waitFor([&] { return handedOnA() == sent.left(10); }));
    QVERIFY2(sent.left(10).startsWith(farA->received), farA->received.constData());
    QVERIFY(waitFor([&] { return localA->resetSeen() || localA->error != 0; }));
    QVERIFY(!farB->resetSeen());
    QVERIFY(!localB->resetSeen());
    QVERIFY(waitFor([&] { return app.entriesTitled("Fault: reset after 10 bytes").size() == 1; }));
    QCOMPARE(app.store().entryOrigin(app.entriesTitled("Fault: reset after 10 bytes").first()).pair,
             a);

    // The pair left alone still carries both ways, and its dialog shows no fault.
    farB->write(sent);
    QVERIFY(waitFor([&] { return localB->receivedTotal == sent.size(); }));
    QVERIFY(window->SelectPair(b));
    bool bEmpty = false;
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<FaultsDialog*>(QApplication::activeModalWidget())) {
            bEmpty = dialog->ResetAfter->text().isEmpty();
            dialog->reject();
        }
    });
    window->FaultsBtn->click();
    QVERIFY(bEmpty);
    QCOMPARE(app.entriesTitled("Fault: set").size(), 1);
}

QTEST_MAIN(TestPairFaults)
#include "tst_pairfaults.moc"
