// The main window and the listener: the window as built, Listen and Cancel, the status bar as
// connections come and go, the failure paths of the listener, the log's window and menu as seen
// from the main window, and the program's end.

#include "RelayFixture.h"

#include "ConnectionPalette.h"
#include "EntryWriter.h"
#include "ErrorBox.h"
#include "ProgramObjects.h"
#include "StatusPanels.h"
#include "TClient.h"
#include "TLog.h"
#include "TMain.h"
#include "TWSocketServer.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Occupies a port on every local address, as another program would.
class PortHolder
{
public:
    PortHolder()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        listen(fd_, 1);
        socklen_t len = sizeof sa;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ~PortHolder() { release(); }
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    quint16 port = 0;

private:
    int fd_ = -1;
};

bool isIdle()
{
    return Main->ListenTag() == 0 && Main->ListenBtn->text() == QLatin1String("Listen") &&
           Main->LocalPoort->isEnabled() && Main->RemoteAddr->isEnabled() &&
           Main->RemotePort->isEnabled();
}

bool isListening()
{
    return Main->ListenTag() == 1 && Main->ListenBtn->text() == QLatin1String("Cancel") &&
           !Main->LocalPoort->isEnabled() && !Main->RemoteAddr->isEnabled() &&
           !Main->RemotePort->isEnabled();
}

QString panel(int i)
{
    return Main->StatusBar->PanelText(i);
}

} // namespace

class TestTMain : public QObject
{
    Q_OBJECT

private slots:
    void controlsAtTheirPlaces_data();
    void controlsAtTheirPlaces();
    void windowAndInitialTexts();
    void tabOrder();
    void statusPanels();
    void longPeerAddressInTooltip();
    void errorBoxText_data();
    void errorBoxText();

    void listenOnFreePort();
    void listenFailures_data();
    void listenFailures();
    void listenOnPortInUseThenFreed();
    void firstConnection();
    void threeConnectionsLeaveInTurn();
    void cancelWithOpenConnections();
    void cancelWithNoConnections();
    void emptyRemoteAddrAbortsListener();
    void logShowToggles();
    void popupMenuIsTheLogMenu();
    void lineModeCommandSwitchesLivePairs();
    void shutdownWithLivePairsWritesNothing();
    void closingTheMainWindowEndsTheProgram();
};

void TestTMain::controlsAtTheirPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("Label5") << "Label5" << QRect(24, 4, 50, 18) << "Local";
    QTest::newRow("Label4") << "Label4" << QRect(148, 4, 60, 18) << "Remote";
    QTest::newRow("Label1") << "Label1" << QRect(16, 28, 19, 13) << "Port";
    QTest::newRow("LocalPoort") << "LocalPoort" << QRect(16, 44, 75, 21) << "8080";
    QTest::newRow("ListenBtn") << "ListenBtn" << QRect(16, 68, 75, 21) << "Listen";
    QTest::newRow("Label2") << "Label2" << QRect(120, 28, 38, 13) << "Address";
    QTest::newRow("RemoteAddr") << "RemoteAddr" << QRect(120, 44, 121, 21) << QString();
    QTest::newRow("Label3") << "Label3" << QRect(120, 68, 19, 13) << "Port";
    QTest::newRow("RemotePort") << "RemotePort" << QRect(120, 84, 57, 21) << "8080";
    QTest::newRow("Button1") << "Button1" << QRect(184, 84, 57, 21) << "LogShow";
    QTest::newRow("StatusBar") << "StatusBar" << QRect(0, 110, 243, 19) << QString();
}

void TestTMain::controlsAtTheirPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    RelayFixture app;
    const QHash<QString, QWidget*> controls = {
        {"Label5", Main->Label5},         {"Label4", Main->Label4},
        {"Label1", Main->Label1},         {"LocalPoort", Main->LocalPoort},
        {"ListenBtn", Main->ListenBtn},   {"Label2", Main->Label2},
        {"RemoteAddr", Main->RemoteAddr}, {"Label3", Main->Label3},
        {"RemotePort", Main->RemotePort}, {"Button1", Main->Button1},
        {"StatusBar", Main->StatusBar},
    };
    QWidget* w = controls.value(name);
    QVERIFY(w);
    if (qobject_cast<QLabel*>(w)) {
        // A label grows to its text where the font in use is wider than the original one.
        QCOMPARE(w->pos(), geometry.topLeft());
        QVERIFY(w->width() >= geometry.width() && w->height() >= geometry.height());
    } else {
        QCOMPARE(w->geometry(), geometry);
    }
    if (text.isEmpty())
        return;
    if (auto* l = qobject_cast<QLabel*>(w))
        QCOMPARE(l->text(), text);
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        QCOMPARE(e->text(), text);
    else if (auto* b = qobject_cast<QPushButton*>(w))
        QCOMPARE(b->text(), text);
}

void TestTMain::windowAndInitialTexts()
{
    RelayFixture app;
    QCOMPARE(Main->windowTitle(), QStringLiteral("Trafficlens"));
    QCOMPARE(Main->size(), QSize(243, 129));
    QCOMPARE(Main->minimumSize(), Main->maximumSize());
    QVERIFY(!(Main->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(Main->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(Main->ListenTag(), 0);
    // The bevel's line runs along the right edge of its 8, 24, 97 x 77 box.
    QCOMPARE(Main->Bevel1->geometry().right(), 8 + 97 - 1);
    QCOMPARE(Main->Bevel1->geometry().top(), 24);
    QCOMPARE(Main->Bevel1->geometry().height(), 77);
    QCOMPARE(Main->Label5->font().bold(), true);
    QCOMPARE(Main->Label5->font().pixelSize(), 16);
    QCOMPARE(Main->Label4->palette().color(QPalette::WindowText), QColor(0, 0, 128));

    // The default remote host is a placeholder that never leads back to the relay itself.
    const QString remote = Main->RemoteAddr->text().trimmed();
    QVERIFY(!remote.isEmpty());
    for (const char* self : {"localhost", "127.0.0.1", "0.0.0.0", "::1"})
        QVERIFY2(remote.compare(QLatin1String(self), Qt::CaseInsensitive) != 0, self);
    QVERIFY(!remote.startsWith(QLatin1String("127.")));
    QVERIFY(isIdle());
    QVERIFY(Log->isHidden());
}

void TestTMain::tabOrder()
{
    RelayFixture app;
    const QList<QWidget*> expected = {Main->ListenBtn, Main->LocalPoort, Main->RemoteAddr,
                                      Main->RemotePort, Main->Button1};
    for (int i = 0; i + 1 < expected.size(); ++i)
        QCOMPARE(expected[i]->nextInFocusChain(), expected[i + 1]);
}

void TestTMain::statusPanels()
{
    RelayFixture app;
    StatusPanels* bar = Main->StatusBar;
    QCOMPARE(bar->PanelCount(), 4);
    const QStringList texts = {"Connections", "0", "From", ""};
    const QList<int> lefts = {0, 65, 90, 125};
    const QList<bool> lowered = {false, true, false, true};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(bar->PanelText(i), texts[i]);
        QCOMPARE(bar->Panel(i)->x(), lefts[i]);
        QCOMPARE(bar->Panel(i)->alignment(), Qt::AlignCenter);
        QCOMPARE(bar->Panel(i)->frameShadow() == QFrame::Sunken, lowered[i]);
    }
}

void TestTMain::longPeerAddressInTooltip()
{
    RelayFixture app;
    StatusPanels* bar = Main->StatusBar;
    const QString full = QStringLiteral("2001:db8:85a3:8d3:1319:8a2e:370:7348");
    bar->SetPanelText(3, full);
    // The whole address stays the panel's text and is its tooltip; what the panel draws is cut to
    // fit, with an ellipsis.
    QCOMPARE(bar->PanelText(3), full);
    QCOMPARE(bar->Panel(3)->toolTip(), full);
    QVERIFY(bar->Panel(3)->text().endsWith(QChar(0x2026)));
    QVERIFY(full.startsWith(bar->Panel(3)->text().chopped(1)));
    // A short one is shown as it is, without a tooltip.
    bar->SetPanelText(3, QStringLiteral("::1"));
    QCOMPARE(bar->Panel(3)->text(), QStringLiteral("::1"));
    QVERIFY(bar->Panel(3)->toolTip().isEmpty());
}

void TestTMain::errorBoxText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("bind") << "Error 98 in function Bind\nAddress already in use"
                          << "Error 98 in function Bind\nAddress already in use.";
    QTest::newRow("already a full stop") << "Port missing."
                                         << "Port missing.";
}

void TestTMain::errorBoxText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBoxText(message), shown);
}

void TestTMain::listenOnFreePort()
{
    RelayFixture app;
    const quint16 port = app.listen(QStringLiteral("127.0.0.1"), refusingPort());
    QVERIFY(port != 0);
    QVERIFY(isListening());
    QCOMPARE(panel(1), QStringLiteral("0"));
    QCOMPARE(panel(3), QString());
    // The listener takes every local IPv4 address, so another loopback address reaches it too.
    auto other = RawPeer::connectTo(port, nullptr, "127.0.0.2");
    QVERIFY(app.waitForPairs(1));
    QCOMPARE(panel(1), QStringLiteral("1"));
    other->close();
    QVERIFY(app.waitForPairs(0));
    QVERIFY(app.errorBoxes.isEmpty());
}

void TestTMain::listenFailures_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("messageStart");
    QTest::addColumn<QString>("messageHolds");
    QTest::newRow("empty") << ""
                           << "Error "
                           << "in function listen: port not assigned\nInvalid argument";
    QTest::newRow("unknown service") << "nosuchservice"
                                     << "listen: "
                                     << "nosuchservice";
}

void TestTMain::listenFailures()
{
    QFETCH(QString, port);
    QFETCH(QString, messageStart);
    QFETCH(QString, messageHolds);
    RelayFixture app;
    Main->LocalPoort->setText(port);
    app.clickListen();
    QCOMPARE(app.errorBoxes.size(), 1);
    QVERIFY2(app.errorBoxes[0].startsWith(messageStart), qPrintable(app.errorBoxes[0]));
    QVERIFY2(app.errorBoxes[0].contains(messageHolds), qPrintable(app.errorBoxes[0]));
    QVERIFY(isIdle());
}

void TestTMain::listenOnPortInUseThenFreed()
{
    RelayFixture app;
    PortHolder holder;
    Main->LocalPoort->setText(QString::number(holder.port));
    app.clickListen();
    QCOMPARE(app.errorBoxes.size(), 1);
    // The default listener has two addresses; the message says which one failed.
    QCOMPARE(ErrorBoxText(app.errorBoxes[0]),
             QStringLiteral("Error 98 in function Bind\nAddress already in use (0.0.0.0:%1).")
                 .arg(holder.port));
    QVERIFY(isIdle());

    holder.release();
    app.clickListen();
    QCOMPARE(app.errorBoxes.size(), 1);
    QVERIFY(isListening());
}

void TestTMain::firstConnection()
{
    RawListener remote;
    remote.Echo = true;
    RelayFixture app;
    const quint16 port = app.listen(QStringLiteral("127.0.0.1"), remote.port());
    QVERIFY(port);
    auto peer = RawPeer::connectTo(port);
    QVERIFY(app.waitForPairs(1));
    QCOMPARE(panel(1), QStringLiteral("1"));
    QCOMPARE(panel(3), QStringLiteral("127.0.0.1"));
    QVERIFY(app.waitForOpened());
    settle();
    QCOMPARE(peer->receivedTotal, 0);
    QVERIFY(!peer->eof);
}

void TestTMain::threeConnectionsLeaveInTurn()
{
    RawListener remote;
    remote.Echo = true;
    RelayFixture app;
    const quint16 port = app.listen(QStringLiteral("127.0.0.1"), remote.port());
    QVERIFY(port);
    // Three loopback source addresses tell the connections apart in the status bar.
    auto a = RawPeer::connectTo(port, "127.0.0.2");
    QVERIFY(app.waitForPairs(1));
    auto b = RawPeer::connectTo(port, "127.0.0.3");
    QVERIFY(app.waitForPairs(2));
    auto c = RawPeer::connectTo(port, "127.0.0.4");
    QVERIFY(app.waitForPairs(3));
    QCOMPARE(panel(1), QStringLiteral("3"));
    QCOMPARE(panel(3), QStringLiteral("127.0.0.4"));

    b->close();
    QVERIFY(app.waitForPairs(2));
    QCOMPARE(panel(1), QStringLiteral("2"));
    QCOMPARE(panel(3), QStringLiteral("127.0.0.4"));
    c->close();
    QVERIFY(app.waitForPairs(1));
    QCOMPARE(panel(1), QStringLiteral("1"));
    QCOMPARE(panel(3), QStringLiteral("127.0.0.2"));
    a->close();
    QVERIFY(app.waitForPairs(0));
    QCOMPARE(panel(1), QStringLiteral("0"));
    QCOMPARE(panel(3), QString());
    QCOMPARE(app.entriesTitled("Connection Closed").size(), 3);
}

void TestTMain::cancelWithOpenConnections()
{
    RawListener remote;
    remote.Echo = true;
    RelayFixture app;
    const quint16 port = app.listen(QStringLiteral("127.0.0.1"), remote.port());
    QVERIFY(port);
    auto a = RawPeer::connectTo(port);
    auto b = RawPeer::connectTo(port);
    QVERIFY(app.waitForPairs(2));
    QVERIFY(waitFor([&] { return app.entriesTitled("Connection Opened").size() == 2; }));

    QStringList steps;
    QObject::connect(Main->StatusBar, &StatusPanels::PanelTextChanged,
                     [&](int i, const QString& t) {
                         if (i == 1)
                             steps.append(t);
                     });
    app.clickListen();
    QVERIFY(isIdle());
    QVERIFY(waitFor([&] { return a->eof && b->eof; }));
    QVERIFY(a->resetSeen());
    QVERIFY(b->resetSeen());
    QVERIFY(app.waitForPairs(0));
    QCOMPARE(steps, QStringList({"1", "0"}));
    QCOMPARE(panel(3), QString());
    QCOMPARE(app.entriesTitled("Connection Closed").size(), 2);
    QVERIFY(app.errorBoxes.isEmpty());
}

void TestTMain::cancelWithNoConnections()
{
    RelayFixture app;
    QVERIFY(app.listen(QStringLiteral("127.0.0.1"), refusingPort()));
    app.clickListen();
    QVERIFY(isIdle());
    QCOMPARE(panel(1), QStringLiteral("0"));
    QCOMPARE(panel(3), QString());
    // The port is free again: a second Listen on it succeeds.
    app.clickListen();
    QVERIFY(isListening());
}

void TestTMain::emptyRemoteAddrAbortsListener()
{
    RelayFixture app;
    QVERIFY(app.listen(QString(), QStringLiteral("8080")));
    auto peer = RawPeer::connectTo(app.localPort);
    QVERIFY(app.waitForPairs(1));
    QVERIFY(waitFor(isIdle));
    QVERIFY(app.errorBoxes.isEmpty());
    QCOMPARE(panel(1), QStringLiteral("0"));
    QCOMPARE(panel(3), QString());
    QCOMPARE(app.pair(0)->LogColor, TColor(0));
    // The pair cannot forward: the log says why, and the peer sees the end of the stream instead
    // of waiting for an answer that cannot come. Its connection stays open for what it sends.
    QVERIFY(waitFor([&] { return peer->eof; }));
    QVERIFY(!peer->resetSeen());
    peer->write("still here");
    settle();
    QCOMPARE(app.pairCount(), 1);
    QCOMPARE(app.titles(), QList<QByteArray>({"Error: Remote not reached"}));
}

void TestTMain::logShowToggles()
{
    RawListener remote;
    RelayFixture app;
    QVERIFY(Log->isHidden());
    Main->Button1->click();
    QVERIFY(Log->isVisible());
    Main->Button1->click();
    QVERIFY(Log->isHidden());
    const quint16 port = app.listen(QStringLiteral("127.0.0.1"), remote.port());
    auto peer = RawPeer::connectTo(port);
    QVERIFY(app.waitForOpened());
    QVERIFY(Log->isVisible());
}

void TestTMain::popupMenuIsTheLogMenu()
{
    RelayFixture app;
    QCOMPARE(Main->PopupMenu.data(), Log->PopupMenu);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(60, 100),
                            Main->mapToGlobal(QPoint(60, 100)));
    QApplication::sendEvent(Main, &event);
    QVERIFY(Log->PopupMenu->isVisible());
    Log->PopupMenu->close();
}

void TestTMain::lineModeCommandSwitchesLivePairs()
{
    RawListener remote;
    remote.Echo = true;
    RelayFixture app;
    const quint16 port = app.listen(QStringLiteral("127.0.0.1"), remote.port());
    auto a = RawPeer::connectTo(port);
    auto b = RawPeer::connectTo(port);
    QVERIFY(app.waitForPairs(2));
    for (int i = 0; i < 2; ++i)
        QVERIFY(!app.pair(i)->LineMode() && !app.pair(i)->RemoteSocket->LineMode());
    Log->LineMode1->trigger();
    QVERIFY(Log->LineMode1->isChecked());
    for (int i = 0; i < 2; ++i) {
        QVERIFY(app.pair(i)->LineMode());
        QVERIFY(app.pair(i)->RemoteSocket->LineMode());
    }
    // A pair accepted afterwards starts in the mode of the check mark.
    auto c = RawPeer::connectTo(port);
    QVERIFY(app.waitForPairs(3));
    QVERIFY(app.pair(2)->LineMode() && app.pair(2)->RemoteSocket->LineMode());
    Log->LineMode1->trigger();
    for (int i = 0; i < 3; ++i)
        QVERIFY(!app.pair(i)->LineMode() && !app.pair(i)->RemoteSocket->LineMode());
}

void TestTMain::shutdownWithLivePairsWritesNothing()
{
    RawListener remote;
    remote.Echo = true;
    auto app = std::make_unique<RelayFixture>();
    const quint16 port = app->listen(QStringLiteral("127.0.0.1"), remote.port());
    auto a = RawPeer::connectTo(port);
    auto b = RawPeer::connectTo(port);
    QVERIFY(app->waitForPairs(2));
    QVERIFY(waitFor([&] { return app->entriesTitled("Connection Opened").size() == 2; }));

    int written = 0;
    SetLogEntrySink([&](TColor, const QByteArray&, const QByteArray&) { ++written; });
    app->shutDown();
    SetLogEntrySink({});
    QCOMPARE(written, 0);
    QVERIFY(waitFor([&] { return a->eof && b->eof; }));
    QVERIFY(app->errorBoxes.isEmpty());
}

void TestTMain::closingTheMainWindowEndsTheProgram()
{
    RelayFixture app;
    Main->Button1->click();
    QVERIFY(Log->isVisible());
    // The log window still open does not keep the program alive: the main window's close is what
    // ends the message loop.
    QSignalSpy closed(Main, &TMain::Closed);
    Main->close();
    QCOMPARE(closed.count(), 1);
}

QTEST_MAIN(TestTMain)
#include "tst_tmain.moc"
