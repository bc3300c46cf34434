// The Connections window against the relay's real pairs: rows that follow each pair through a
// scripted run (open, half-closed either way, closed, a peer's reset, a refused remote, a TLS
// pair), byte counts that equal what the peers received, ended pairs folded beyond the bound,
// the user's Close (drained, then an orderly end on a plain and a TLS pair, a reset only for a
// peer that takes nothing) and Reset with their entries, the menu item and "Show
// in log", and records written on relay threads while the window reads them.

#include "OpenedPair.h"
#include "RelayFixture.h"
#include "TestAuthority.h"
#include "TlsPeer.h"

#include "ConnectionsModel.h"
#include "ConnectionsWindow.h"
#include "PairStates.h"
#include "ProgramObjects.h"
#include "TClient.h"
#include "TLog.h"
#include "TMain.h"
#include "TlsError.h"
#include "TlsPipeContext.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

QString localText(quint16 Port)
{
    return QStringLiteral("127.0.0.1:%1").arg(Port);
}

} // namespace

class TestConnections : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void storeFoldsEndedPairsBeyondTheBound();
    void quietRowsAreNotSignalled();
    void menuItemOpensTheWindow();
    void rowFollowsAPairClosedFromTheLocalSide();
    void rowFollowsAPairHalfClosedByTheRemoteSide();
    void peerResetFailsThePair();
    void refusedRemoteFailsThePair();
    void tlsPairShowsBothHandshakes();
    void endedPairsFoldThroughTheRelay();
    void closeDrainsThenEnds();
    void closeEndsBothWaysInOrder();
    void closeEndsATlsPairInOrder();
    void closeResetsAPeerThatTakesNothing();
    void resetEndsAtOnce();
    void resetCutsAClosesDrain();
    void showInLogCallsTheFilter();
    void recordsFromRelayThreads();

private:
    // A pair with TLS on both sides through the relay, its peers connected: a generated
    // certificate for the local client, the remote verified against the tests' authority.
    struct TlsPair
    {
        explicit TlsPair(const TestAuthority& Authority)
            : clientContext(Authority.clientContext()), serverContext(Authority.serverContext())
        {
        }
        TlsPipeContext clientContext;
        TlsPipeContext serverContext;
        std::unique_ptr<TlsPeer> local;
        std::unique_ptr<TlsPeer> far;
        quint32 number = 0;
    };
    bool openTlsPair(RawListener& Remote, TlsPair& Pair);
    ConnectionsWindow* openWindow();
    // The text of a column in the pair's row, after a refresh; empty when the row is not shown.
    QString cell(quint32 Pair, int Column);
    bool waitForState(quint32 Pair, const QString& State);
    QByteArray entryOf(const QByteArray& Title, TColor* Color = nullptr) const;

    TestAuthority authority_;
    std::unique_ptr<RelayFixture> relay_;
};

void TestConnections::initTestCase()
{
    QVERIFY(authority_.make());
    qputenv("SSL_CERT_FILE", QFile::encodeName(authority_.authorityFile()));
    qunsetenv("SSLKEYLOGFILE");
}

void TestConnections::cleanup()
{
    relay_.reset();
}

ConnectionsWindow* TestConnections::openWindow()
{
    Main->ShowConnections();
    return Main->Connections();
}

QString TestConnections::cell(quint32 Pair, int Column)
{
    ConnectionsModel* model = Main->Connections()->Model();
    model->Refresh();
    const int row = model->RowOf(Pair);
    if (row < 0)
        return QString();
    return model->data(model->index(row, Column)).toString();
}

bool TestConnections::waitForState(quint32 Pair, const QString& State)
{
    const bool reached = waitFor([&] { return cell(Pair, ConnectionsModel::State) == State; });
    if (!reached)
        qWarning("pair %u is \"%s\", not \"%s\"", Pair,
                 qPrintable(cell(Pair, ConnectionsModel::State)), qPrintable(State));
    return reached;
}

QByteArray TestConnections::entryOf(const QByteArray& Title, TColor* Color) const
{
    const QList<qsizetype> found = relay_->entriesTitled(Title);
    if (found.isEmpty())
        return QByteArray();
    if (Color)
        *Color = relay_->store().entryColor(found.first());
    const QByteArrayView data = relay_->store().entryData(found.first());
    return QByteArray(data.data(), data.size());
}

bool TestConnections::openTlsPair(RawListener& Remote, TlsPair& Pair)
{
    TlsSettings settings;
    settings.local = TlsSettings::Local::Generate;
    settings.remote = TlsSettings::Remote::Verify;
    try {
        Main->SetTlsSettings(settings);
    } catch (const TlsError& e) {
        qWarning("%s", qPrintable(e.reason()));
        return false;
    }
    if (relay_->listen(kLoopback, Remote.port()) == 0)
        return false;
    TlsPipe::ClientOptions options;
    options.host = QStringLiteral("localhost");
    Pair.local = TlsPeer::client(relay_->localPort, Pair.clientContext, options);
    if (!waitFor([&] { return !Remote.peers.empty(); }))
        return false;
    Pair.far = TlsPeer::server(Remote.peers.front().get(), Pair.serverContext);
    if (!relay_->waitForPairs(1))
        return false;
    Pair.number = relay_->pair(0)->PairNumber;
    return true;
}

void TestConnections::storeFoldsEndedPairsBeyondTheBound()
{
    auto states = std::make_shared<PairStates>(3);
    ConnectionsModel model(states);
    std::vector<std::shared_ptr<PairRecord>> records;
    for (quint32 n = 1; n <= 6; ++n) {
        records.push_back(states->Open(n));
        records.back()->ToRemote.store(n * 10);
        records.back()->ToLocal.store(n);
    }
    model.Refresh();
    QCOMPARE(model.rowCount(), 6);
    QVERIFY(!model.HasFoldedRow());

    // Pair 6 stays live; five end, so the two that ended first are folded.
    for (int i = 0; i < 5; ++i)
        states->End(records[size_t(i)], PairRecord::State::Closed);
    model.Refresh();
    QCOMPARE(states->KeptCount(), 4);
    QVERIFY(model.HasFoldedRow());
    QCOMPARE(model.rowCount(), 5);
    QCOMPARE(model.data(model.index(0, ConnectionsModel::Number)).toString(),
             QStringLiteral("2 earlier pairs, 33 bytes"));
    QCOMPARE(model.PairAt(0), 0u);
    QCOMPARE(model.PairAt(1), 3u);
    QCOMPARE(model.PairAt(4), 6u);
    QVERIFY(model.LiveAt(4));
    QVERIFY(!model.LiveAt(1));
    QCOMPARE(model.data(model.index(1, ConnectionsModel::State)).toString(),
             QStringLiteral("closed"));

    // The live one ends too, and another one is made and ends at once: the table never holds
    // more than the bound of ended rows.
    states->End(records[5], PairRecord::State::Failed);
    auto last = states->Open(7);
    states->End(last, PairRecord::State::Closed);
    model.Refresh();
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.data(model.index(0, ConnectionsModel::Number)).toString(),
             QStringLiteral("4 earlier pairs, 110 bytes"));
    QCOMPARE(model.PairAt(1), 5u);
    QCOMPARE(model.PairAt(3), 7u);
}

void TestConnections::quietRowsAreNotSignalled()
{
    auto states = std::make_shared<PairStates>();
    ConnectionsModel model(states);
    std::vector<std::shared_ptr<PairRecord>> records;
    for (quint32 n = 1; n <= 5; ++n)
        records.push_back(states->Open(n));
    for (int i = 0; i < 4; ++i)
        states->End(records[size_t(i)], PairRecord::State::Closed);
    model.Refresh();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // Only the live row moves: its duration grows even without traffic.
    model.Refresh();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 4);
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 4);

    // Once all have ended and nothing moves, a refresh signals nothing at all.
    states->End(records[4], PairRecord::State::Closed);
    model.Refresh();
    changed.clear();
    model.Refresh();
    model.Refresh();
    QCOMPARE(changed.size(), 0);

    // One ended row whose text changes is the only one signalled.
    records[1]->SetTlsText(QStringLiteral("x"));
    model.Refresh();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 1);
    QCOMPARE(reset.size(), 0);
}

void TestConnections::menuItemOpensTheWindow()
{
    relay_ = std::make_unique<RelayFixture>(0);
    QVERIFY(Main->Connections1);
    QVERIFY(Log->PopupMenu->actions().contains(Main->Connections1));
    QVERIFY(!Main->Connections());
    Main->Connections1->trigger();
    QVERIFY(Main->Connections());
    QVERIFY(Main->Connections()->isVisible());
    QCOMPARE(Main->Connections()->Model()->rowCount(), 0);
    QVERIFY(!Main->Connections()->CloseBtn->isEnabled());
    QVERIFY(!Main->Connections()->FaultsBtn->isEnabled());
}

void TestConnections::rowFollowsAPairClosedFromTheLocalSide()
{
    relay_ = std::make_unique<RelayFixture>(0);
    RawListener remote;
    openWindow();
    auto [opened, local, far, pair] = openPair(*relay_, remote);
    QVERIFY(opened);
    const quint32 number = pair->PairNumber;
    QVERIFY(waitForState(number, QStringLiteral("open")));
    QCOMPARE(cell(number, ConnectionsModel::Number), QString::number(number));
    QVERIFY(cell(number, ConnectionsModel::Local).startsWith(QStringLiteral("127.0.0.1:")));
    QCOMPARE(cell(number, ConnectionsModel::Remote), localText(remote.port()));
    QCOMPARE(cell(number, ConnectionsModel::Tls), QStringLiteral("\u2014"));
    ConnectionsModel* model = Main->Connections()->Model();
    const int row = model->RowOf(number);
    QCOMPARE(model->data(model->index(row, ConnectionsModel::Colour), Qt::DecorationRole)
                 .value<QColor>(),
             toQColor(pair->LogColor));

    local->write(QByteArray(70000, 'u'));
    far->write(QByteArray(12345, 'd'));
    QVERIFY(waitFor([&] { return far->receivedTotal == 70000 && local->receivedTotal == 12345; }));
    QCOMPARE(cell(number, ConnectionsModel::ToRemote), QStringLiteral("70,000"));
    QCOMPARE(cell(number, ConnectionsModel::ToLocal), QStringLiteral("12,345"));

    local->shutdownWrite();
    QVERIFY(waitFor([&] { return far->eof; }));
    QVERIFY(waitForState(number, QStringLiteral("half-closed: local ended")));
    far->write(QByteArray(5, 'e'));
    far->shutdownWrite();
    QVERIFY(waitFor([&] { return local->eof; }));
    QVERIFY(waitForState(number, QStringLiteral("closed")));
    QVERIFY(waitFor([&] { return relay_->pairCount() == 0; }));
    QVERIFY(!model->LiveAt(model->RowOf(number)));
    QCOMPARE(cell(number, ConnectionsModel::ToLocal), QStringLiteral("12,350"));
    QCOMPARE(local->receivedTotal, 12350);
}

void TestConnections::rowFollowsAPairHalfClosedByTheRemoteSide()
{
    relay_ = std::make_unique<RelayFixture>(0);
    RawListener remote;
    openWindow();
    auto [opened, local, far, pair] = openPair(*relay_, remote);
    QVERIFY(opened);
    const quint32 number = pair->PairNumber;
    far->write("bye");
    far->shutdownWrite();
    QVERIFY(waitFor([&] { return local->eof; }));
    QVERIFY(waitForState(number, QStringLiteral("half-closed: remote ended")));
    local->write("late");
    local->shutdownWrite();
    QVERIFY(waitFor([&] { return far->eof && far->receivedTotal == 4; }));
    QVERIFY(waitForState(number, QStringLiteral("closed")));
    QCOMPARE(cell(number, ConnectionsModel::ToRemote), QStringLiteral("4"));
    QCOMPARE(cell(number, ConnectionsModel::ToLocal), QStringLiteral("3"));
}

void TestConnections::peerResetFailsThePair()
{
    relay_ = std::make_unique<RelayFixture>(0);
    RawListener remote;
    openWindow();
    auto [opened, local, far, pair] = openPair(*relay_, remote);
    QVERIFY(opened);
    const quint32 number = pair->PairNumber;
    local->write("abc");
    QVERIFY(waitFor([&] { return far->receivedTotal == 3; }));
    far->close(true);
    QVERIFY(waitFor([&] { return relay_->pairCount() == 0; }));
    QVERIFY(waitForState(number, QStringLiteral("failed")));
    QCOMPARE(cell(number, ConnectionsModel::ToRemote), QStringLiteral("3"));
}

void TestConnections::refusedRemoteFailsThePair()
{
    relay_ = std::make_unique<RelayFixture>(0);
    openWindow();
    const quint16 refused = refusingPort();
    QVERIFY(relay_->listen(kLoopback, refused) != 0);
    auto local = RawPeer::connectTo(relay_->localPort);
    QVERIFY(waitFor([&] { return !relay_->entriesTitled("Error: Remote not reached").isEmpty(); }));
    ConnectionsModel* model = Main->Connections()->Model();
    QVERIFY(waitFor([&] {
        model->Refresh();
        return model->rowCount() == 1;
    }));
    const quint32 number = model->PairAt(0);
    QVERIFY(waitForState(number, QStringLiteral("failed")));
    QCOMPARE(cell(number, ConnectionsModel::Remote), localText(refused));
    QVERIFY(waitFor([&] { return local->eof; }));
}

void TestConnections::tlsPairShowsBothHandshakes()
{
    relay_ = std::make_unique<RelayFixture>(0);
    RawListener remote;
    openWindow();
    TlsPair tlsPair(authority_);
    QVERIFY(openTlsPair(remote, tlsPair));
    TlsPeer* local = tlsPair.local.get();
    TlsPeer* far = tlsPair.far.get();
    const quint32 number = tlsPair.number;

    local->write(QByteArray(3000, 'p'));
    far->write(QByteArray(700, 'q'));
    QVERIFY(waitFor([&] { return far->received.size() == 3000 && local->received.size() == 700; }));
    const QString tls = cell(number, ConnectionsModel::Tls);
    QVERIFY2(tls.startsWith(QStringLiteral("local TLSv1.")), qPrintable(tls));
    QVERIFY2(tls.contains(QStringLiteral("; remote TLSv1.")), qPrintable(tls));
    QVERIFY2(tls.endsWith(QStringLiteral(", verified")), qPrintable(tls));
    // The plaintext is counted, as the peers count it.
    QCOMPARE(cell(number, ConnectionsModel::ToRemote), QStringLiteral("3,000"));
    QCOMPARE(cell(number, ConnectionsModel::ToLocal), QStringLiteral("700"));
    local->close();
    QVERIFY(waitFor([&] { return far->tcpEnded(); }));
    QVERIFY(waitForState(number, QStringLiteral("half-closed: local ended")));
}

void TestConnections::endedPairsFoldThroughTheRelay()
{
    relay_ = std::make_unique<RelayFixture>(0);
    Main->SetPairStore(std::make_shared<PairStates>(2));
    RawListener remote;
    remote.Echo = true;
    openWindow();
    std::vector<quint32> numbers;
    for (int i = 0; i < 5; ++i) {
        auto [opened, local, far, pair] = openPair(*relay_, remote);
        QVERIFY(opened);
        numbers.push_back(pair->PairNumber);
        local->write(QByteArray(10, 'x'));
        QVERIFY(waitFor([&] { return local->receivedTotal == 10; }));
        local->shutdownWrite();
        QVERIFY(waitFor([&] { return local->eof; }));
        QVERIFY(waitFor([&] { return relay_->pairCount() == 0; }));
    }
    ConnectionsModel* model = Main->Connections()->Model();
    model->Refresh();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->data(model->index(0, ConnectionsModel::Number)).toString(),
             QStringLiteral("3 earlier pairs, 60 bytes"));
    QCOMPARE(model->PairAt(1), numbers[3]);
    QCOMPARE(model->PairAt(2), numbers[4]);
    QCOMPARE(model->RowOf(numbers[0]), -1);
}

void TestConnections::closeDrainsThenEnds()
{
    relay_ = std::make_unique<RelayFixture>(0);
    RawListener remote(kSmallBuffers);
    ConnectionsWindow* window = openWindow();
    auto [opened, local, far, pair] = openPair(*relay_, remote);
    QVERIFY(opened);
    const quint32 number = pair->PairNumber;
    const TColor color = pair->LogColor;
    // The remote peer takes nothing, so that what the local one sends waits in the relay.
    far->setReading(false);
    const qint64 size = 600 * 1024;
    local->write(QByteArray(size, 'z'));
    QVERIFY(waitFor([&] { return cell(number, ConnectionsModel::ToRemote) == "614,400"; }));

    QVERIFY(window->SelectPair(number));
    QVERIFY(window->CloseBtn->isEnabled());
    window->CloseBtn->click();
    QVERIFY(waitForState(number, QStringLiteral("closing")));
    TColor entryColor = 0;
    QVERIFY(!entryOf("Closed by user", &entryColor).isEmpty());
    QCOMPARE(entryColor, color);
    QCOMPARE(relay_->pairCount(), 1);

    // Once the remote peer reads again it gets every byte, then the end of the stream; the pair
    // ends without a reset on either side.
    far->setReading(true);
    QVERIFY(waitFor([&] { return far->receivedTotal == size && far->eof; }));
    QVERIFY(waitFor([&] { return relay_->pairCount() == 0; }));
    QVERIFY(waitForState(number, QStringLiteral("closed by user")));
    QVERIFY(waitFor([&] { return local->eof; }));
    QCOMPARE(far->receivedTotal, size);
    QVERIFY(!far->resetSeen());
    QVERIFY(!local->resetSeen());
    QCOMPARE(far->error, 0);
    QCOMPARE(local->error, 0);
    QVERIFY(relay_->entriesTitled("Reset by user").isEmpty());
    QVERIFY(relay_->entriesTitled("Error: Remote has closed").isEmpty());
    QVERIFY(relay_->entriesTitled("Error: Local has closed").isEmpty());
}

void TestConnections::closeEndsBothWaysInOrder()
{
    relay_ = std::make_unique<RelayFixture>(0);
    RawListener remote(kSmallBuffers);
    ConnectionsWindow* window = openWindow();
    auto [opened, local, far, pair] =
        openPair(*relay_, remote, PairOptions().withLocalBuffers(kSmallBuffers));
    QVERIFY(opened);
    const quint32 number = pair->PairNumber;
    // Neither peer reads, so that bytes wait in the relay both ways when the user closes.
    local->setReading(false);
    far->setReading(false);
    const qint64 up = 600 * 1024;
    const qint64 down = 500 * 1024;
    QByteArray toRemote(up, 'u');
    QByteArray toLocal(down, 'd');
    for (qsizetype i = 0; i < toRemote.size(); i += 997)
        toRemote[i] = char(i / 997);
    for (qsizetype i = 0; i < toLocal.size(); i += 991)
        toLocal[i] = char(i / 991);
    local->write(toRemote);
    far->write(toLocal);
    QVERIFY(waitFor([&] {
        return cell(number, ConnectionsModel::ToRemote) == "614,400" &&
               cell(number, ConnectionsModel::ToLocal) == "512,000";
    }));

    QVERIFY(window->SelectPair(number));
    window->CloseBtn->click();
    QVERIFY(waitForState(number, QStringLiteral("closing")));
    local->setReading(true);
    far->setReading(true);
    QVERIFY(waitFor([&] { return far->eof && local->eof; }));
    QCOMPARE(far->received, toRemote);
    QCOMPARE(local->received, toLocal);
    QVERIFY(waitFor([&] { return relay_->pairCount() == 0; }));
    QVERIFY(waitForState(number, QStringLiteral("closed by user")));
    QVERIFY(!far->resetSeen());
    QVERIFY(!local->resetSeen());
    QCOMPARE(far->error, 0);
    QCOMPARE(local->error, 0);
    const QByteArray text = entryOf("Closed by user");
    QVERIFY2(text.contains("stream is ended"), text.constData());
}

void TestConnections::closeEndsATlsPairInOrder()
{
    relay_ = std::make_unique<RelayFixture>(0);
    RawListener remote;
    ConnectionsWindow* window = openWindow();
    TlsPair tlsPair(authority_);
    QVERIFY(openTlsPair(remote, tlsPair));
    TlsPeer* local = tlsPair.local.get();
    TlsPeer* far = tlsPair.far.get();
    const quint32 number = tlsPair.number;
    QVERIFY(waitFor([&] { return local->established() && far->established(); }));

    const QByteArray toRemote(300 * 1024, 'p');
    const QByteArray toLocal(200 * 1024, 'q');
    far->raw().setReading(false);
    local->raw().setReading(false);
    local->write(toRemote);
    far->write(toLocal);
    QVERIFY(waitFor([&] {
        return cell(number, ConnectionsModel::ToRemote) == "307,200" &&
               cell(number, ConnectionsModel::ToLocal) == "204,800";
    }));
    QVERIFY(window->SelectPair(number));
    window->CloseBtn->click();
    QVERIFY(waitForState(number, QStringLiteral("closing")));
    far->raw().setReading(true);
    local->raw().setReading(true);
    // Each peer gets all of its plaintext, then close_notify, then the end of the stream.
    QVERIFY(waitFor([&] { return far->tcpEnded() && local->tcpEnded(); }));
    QCOMPARE(far->received, toRemote);
    QCOMPARE(local->received, toLocal);
    QVERIFY(far->closeNotifyReceived());
    QVERIFY(local->closeNotifyReceived());
    QVERIFY(waitFor([&] { return relay_->pairCount() == 0; }));
    QVERIFY(waitForState(number, QStringLiteral("closed by user")));
    QVERIFY(!far->raw().resetSeen());
    QVERIFY(!local->raw().resetSeen());
    QCOMPARE(far->raw().error, 0);
    QCOMPARE(local->raw().error, 0);
}

void TestConnections::closeResetsAPeerThatTakesNothing()
{
    relay_ = std::make_unique<RelayFixture>(0);
    RawListener remote(kSmallBuffers);
    ConnectionsWindow* window = openWindow();
    auto [opened, local, far, pair] = openPair(*relay_, remote);
    QVERIFY(opened);
    const quint32 number = pair->PairNumber;
    // The bound counts time without progress; a peer that reads nothing makes none, however fast
    // the machine is, so a short bound keeps the test short without timing anything.
    pair->RemoteSocket->SetDrainBound(std::chrono::milliseconds(300));
    far->setReading(false);
    const qint64 size = 600 * 1024;
    local->write(QByteArray(size, 'z'));
    QVERIFY(waitFor([&] { return cell(number, ConnectionsModel::ToRemote) == "614,400"; }));
    QVERIFY(window->SelectPair(number));
    window->CloseBtn->click();

    // The local side had nothing waiting: it gets an orderly end. The remote peer never reads, so
    // it is reset after the bound, and what it did not take is logged.
    QVERIFY(waitFor([&] { return local->eof; }));
    QVERIFY(!local->resetSeen());
    QVERIFY(waitFor([&] { return relay_->pairCount() == 0; }));
    QVERIFY(waitForState(number, QStringLiteral("closed by user")));
    const QByteArray lost = entryOf("Error: Remote has closed");
    QVERIFY2(lost.contains("took nothing for 300 ms"), lost.constData());
    far->setReading(true);
    QVERIFY(waitFor([&] { return far->resetSeen() || far->error != 0; }));
    QVERIFY(far->receivedTotal < size);
    QVERIFY(!local->resetSeen());
}

void TestConnections::resetEndsAtOnce()
{
    relay_ = std::make_unique<RelayFixture>(0);
    RawListener remote;
    ConnectionsWindow* window = openWindow();
    auto [opened, local, far, pair] = openPair(*relay_, remote);
    QVERIFY(opened);
    const quint32 number = pair->PairNumber;
    const TColor color = pair->LogColor;
    QVERIFY(window->SelectPair(number));
    window->ResetBtn->click();
    QVERIFY(waitFor([&] { return relay_->pairCount() == 0; }));
    QVERIFY(waitForState(number, QStringLiteral("reset by user")));
    TColor entryColor = 0;
    QVERIFY(!entryOf("Reset by user", &entryColor).isEmpty());
    QCOMPARE(entryColor, color);
    QVERIFY(waitFor([&] { return local->resetSeen(); }));
    QVERIFY(waitFor([&] { return far->resetSeen(); }));
    QVERIFY(relay_->entriesTitled("Closed by user").isEmpty());
    // The ended row offers no end any more.
    window->Model()->Refresh();
    QVERIFY(window->SelectPair(number));
    QVERIFY(!window->ResetBtn->isEnabled());
}

void TestConnections::resetCutsAClosesDrain()
{
    relay_ = std::make_unique<RelayFixture>(0);
    RawListener remote(kSmallBuffers);
    ConnectionsWindow* window = openWindow();
    auto [opened, local, far, pair] = openPair(*relay_, remote);
    QVERIFY(opened);
    const quint32 number = pair->PairNumber;
    far->setReading(false);
    const qint64 size = 600 * 1024;
    local->write(QByteArray(size, 'z'));
    QVERIFY(waitFor([&] { return cell(number, ConnectionsModel::ToRemote) == "614,400"; }));
    QVERIFY(window->SelectPair(number));
    window->CloseBtn->click();
    // The local side had nothing waiting, so it gets its end first; the remote one still drains.
    QVERIFY(waitFor([&] { return local->eof; }));
    QVERIFY(waitForState(number, QStringLiteral("closing")));
    QVERIFY(window->ResetBtn->isEnabled());
    window->ResetBtn->click();
    QVERIFY(waitFor([&] { return relay_->pairCount() == 0; }));
    QVERIFY(waitForState(number, QStringLiteral("reset by user")));
    QVERIFY(!entryOf("Reset by user").isEmpty());
    far->setReading(true);
    QVERIFY(waitFor([&] { return far->resetSeen() || far->error != 0; }));
    QVERIFY(far->receivedTotal < size);
}

void TestConnections::showInLogCallsTheFilter()
{
    relay_ = std::make_unique<RelayFixture>(0);
    RawListener remote;
    ConnectionsWindow* window = openWindow();
    QList<quint32> shown;
    Main->ShowPairInLog = [&shown](quint32 Pair) { shown.append(Pair); };
    auto [opened, local, far, pair] = openPair(*relay_, remote);
    QVERIFY(opened);
    const quint32 number = pair->PairNumber;
    window->Model()->Refresh();
    QVERIFY(window->SelectPair(number));
    window->ShowInLogBtn->click();
    const QModelIndex index = window->Model()->index(window->Model()->RowOf(number), 2);
    emit window->Table->doubleClicked(index);
    QCOMPARE(shown, (QList<quint32>{number, number}));
    Main->ShowPairInLog = nullptr;
}

// Pairs on two relay threads write their records while this thread refreshes the table; under
// the thread sanitizer this is the check that the publication needs no lock of the relay's.
void TestConnections::recordsFromRelayThreads()
{
    relay_ = std::make_unique<RelayFixture>(2);
    RawListener remote;
    remote.Echo = true;
    openWindow();
    QVERIFY(relay_->listen(kLoopback, remote.port()) != 0);
    constexpr int kPairs = 6;
    constexpr qint64 kSize = 200 * 1024;
    std::vector<std::unique_ptr<RawPeer>> locals;
    for (int i = 0; i < kPairs; ++i) {
        locals.push_back(RawPeer::connectTo(relay_->localPort));
        locals.back()->write(QByteArray(kSize, char('a' + i)));
    }
    ConnectionsModel* model = Main->Connections()->Model();
    QVERIFY(waitFor([&] {
        model->Refresh();
        for (int r = 0; r < model->rowCount(); ++r)
            model->data(model->index(r, ConnectionsModel::ToRemote));
        return std::all_of(locals.begin(), locals.end(),
                           [](const auto& l) { return l->receivedTotal == kSize; });
    }));
    for (auto& l : locals)
        l->shutdownWrite();
    QVERIFY(waitFor([&] {
        model->Refresh();
        if (model->rowCount() != kPairs)
            return false;
        for (int r = 0; r < kPairs; ++r) {
            if (model->data(model->index(r, ConnectionsModel::State)).toString() != "closed")
                return false;
        }
        return true;
    }));
    for (int r = 0; r < kPairs; ++r) {
        QCOMPARE(model->data(model->index(r, ConnectionsModel::ToRemote)).toString(),
                 QStringLiteral("204,800"));
        QCOMPARE(model->data(model->index(r, ConnectionsModel::ToLocal)).toString(),
                 QStringLiteral("204,800"));
    }

    // A Reset posted to the threads finds its pair there.
    auto late = RawPeer::connectTo(relay_->localPort);
    QVERIFY(waitFor([&] {
        model->Refresh();
        return model->rowCount() == kPairs + 1 &&
               model->data(model->index(kPairs, ConnectionsModel::State)).toString() == "open";
    }));
    Main->EndPairByUser(model->PairAt(kPairs), true);
    QVERIFY(waitFor([&] { return late->resetSeen(); }));
    QVERIFY(waitFor([&] {
        model->Refresh();
        return model->data(model->index(kPairs, ConnectionsModel::State)).toString() ==
               "reset by user";
    }));
}

QTEST_MAIN(TestConnections)
#include "tst_connections.moc"
