#include "TMain.h"

#include "BoxReasonText.h"
#include "EnterPressesButton.h"
#include "EntryWriter.h"
#include "ErrorBox.h"
#include "FaultsDialog.h"
#include "HostPortText.h"
#include "PairStates.h"
#include "ProgramObjects.h"
#include "RelayThreads.h"
#include "StatusPanels.h"
#include "TClient.h"
#include "TLog.h"
#include "TWSocketServer.h"
#include "TlsSetup.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QThread>

#ifndef TRAFFICLENS_DEFAULT_REMOTE_ADDR
#define TRAFFICLENS_DEFAULT_REMOTE_ADDR "proxy.example.net"
#endif

namespace {

// The window is drawn in the classic dialog fonts. Where they are not installed, the nearest
// metric-compatible free fonts stand in, so that the texts fit the fixed control sizes.
void installFontSubstitutes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Courier New"),
                               {QStringLiteral("Liberation Mono"), QStringLiteral("Courier"),
                                QStringLiteral("DejaVu Sans Mono")});
}

QFont dialogFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QFont headingFont()
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(16);
    font.setBold(true);
    return font;
}

} // namespace

TMain::TMain(QWidget* Parent, int RelayThreadCount)
    : QWidget(Parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      threads_(std::make_unique<RelayThreads>(RelayThreadCount)),
      pairStates_(std::make_shared<PairStates>()), tls_(TlsSetup::off())
{
    installFontSubstitutes();
    // Enter presses a focused button in this window, the log window and every dialog.
    EnterPressesButton::install();
    buildControls();
    FormCreate(this);
}

TMain::~TMain()
{
    // The listener goes first, while the window's controls still exist: it destroys every pair
    // still alive, and no handler of this window may run on a half-destroyed form. Pairs on the
    // relay's threads are destroyed there, before the threads end.
    StopRelay();
    delete ::WSocketServer;
    ::WSocketServer = nullptr;
    threads_.reset();
    if (::Main == this)
        ::Main = nullptr;
}

int TMain::RelayThreadCount() const
{
    return threads_->count();
}

bool TMain::onGuiThread() const
{
    return thread() == QThread::currentThread();
}

void TMain::StopRelay()
{
    if (relayStopped_ || threads_->count() == 0)
        return;
    relayStopped_ = true;
    TWSocketServer* server = ::WSocketServer;
    if (server) {
        server->StopAccepting();
        threads_->postToEach([server] { server->ReleaseLocal(); });
    }
    threads_->stop();
}

void TMain::buildControls()
{
    setWindowTitle(QStringLiteral("Trafficlens"));
    setFont(dialogFont());
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);
    setFixedSize(243, 129);
    move(389, 186);

    // Labels size themselves to their text, as the classic labels do, so that a stand-in font a
    // little wider than the original does not clip them.
    auto label = [this](const QString& text, int x, int y, int w, int h) {
        auto* l = new QLabel(text, this);
        l->setTextFormat(Qt::PlainText);
        l->setFont(font());
        const QSize hint = l->sizeHint();
        l->setGeometry(x, y, qMax(w, hint.width()), qMax(h, hint.height()));
        return l;
    };
    auto edit = [this](const QString& text, int x, int y, int w, int h) {
        auto* e = new QLineEdit(text, this);
        e->setGeometry(x, y, w, h);
        return e;
    };
    auto button = [this](const QString& text, int x, int y, int w, int h) {
        auto* b = new QPushButton(text, this);
        b->setGeometry(x, y, w, h);
        b->setAutoDefault(false);
        return b;
    };

    // Created in tab order, so that the first focusable control is the Listen button.
    ListenBtn = button(tr("Listen"), 16, 68, 75, 21);
    setListenTag(0);
    LocalPoort = edit(QStringLiteral("8080"), 16, 44, 75, 21);
    RemoteAddr = edit(QStringLiteral(TRAFFICLENS_DEFAULT_REMOTE_ADDR), 120, 44, 121, 21);
    RemotePort = edit(QStringLiteral("8080"), 120, 84, 57, 21);
    Button1 = button(tr("LogShow"), 184, 84, 57, 21);
    setTabOrder(ListenBtn, LocalPoort);
    setTabOrder(LocalPoort, RemoteAddr);
    setTabOrder(RemoteAddr, RemotePort);
    setTabOrder(RemotePort, Button1);

    QPalette navy = palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    Label5 = label(tr("Local"), 24, 4, 50, 18);
    Label4 = label(tr("Remote"), 148, 4, 60, 18);
    for (QLabel* heading : {Label5, Label4}) {
        heading->setFont(headingFont());
        heading->setPalette(navy);
        heading->resize(heading->size().expandedTo(heading->sizeHint()));
    }

    // The bevel's shape is a single lowered line along the right edge of its 97 x 77 box, which
    // parts the local group from the remote one.
    Bevel1 = new QFrame(this);
    Bevel1->setFrameShape(QFrame::VLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(8 + 97 - 2, 24, 2, 77);

    Label1 = label(tr("Port"), 16, 28, 19, 13);
    Label2 = label(tr("Address"), 120, 28, 38, 13);
    Label3 = label(tr("Port"), 120, 68, 19, 13);

    using Bevel = StatusPanels::Bevel;
    StatusBar = new StatusPanels({{tr("Connections"), 65, Bevel::None},
                                  {QStringLiteral("0"), 25, Bevel::Lowered},
                                  {tr("From"), 35, Bevel::None},
                                  {QString(), 50, Bevel::Lowered}},
                                 this);
    StatusBar->setGeometry(0, 110, 243, 19);

    connect(ListenBtn, &QPushButton::clicked, this,
            [this] { runButtonHandler(&TMain::ListenBtnClick, ListenBtn); });
    connect(Button1, &QPushButton::clicked, this,
            [this] { runButtonHandler(&TMain::Button1Click, Button1); });
    ListenBtn->setFocus();
}

int TMain::ListenTag() const
{
    return ListenBtn->property("Tag").toInt();
}

void TMain::setListenTag(int Tag)
{
    ListenBtn->setProperty("Tag", Tag);
}

void TMain::runButtonHandler(void (TMain::*Handler)(QObject*), QObject* Sender)
{
    try {
        (this->*Handler)(Sender);
    } catch (const std::exception& e) {
        // The box speaks the window's language; the socket layer's own sentence, which standard
        // error and the log keep, stays English.
        ShowErrorBox(BoxReasonText::translate(QString::fromUtf8(e.what())));
    }
}

void TMain::AttachLog(TLog* Log)
{
    PopupMenu = Log->PopupMenu;
    connect(Log, &TLog::LineModeChanged, this, &TMain::SetLineMode);
    if (PopupMenu)
        buildTlsMenu(PopupMenu);
    if (PopupMenu)
        buildConnectionsItem(PopupMenu);
    if (PopupMenu) {
        Faults1 = PopupMenu->addAction(tr("&Faults\u2026"));
        connect(Faults1, &QAction::triggered, this, &TMain::chooseFaults);
    }
}

void TMain::chooseFaults()
{
    FaultsDialog dialog(Faults(), this);
    if (dialog.exec() == QDialog::Accepted)
        SetFaults(dialog.Settings());
}

std::pair<QString, QString> TMain::RemoteOfBoxes(const QString& Address, const QString& Port)
{
    const auto split = HostPortText::split(Address, false);
    if (!split)
        return {Address, Port};
    return {split->Host, split->Port.isEmpty() ? Port : split->Port};
}

void TMain::contextMenuEvent(QContextMenuEvent* Event)
{
    if (PopupMenu)
        PopupMenu->popup(Event->globalPos());
    Event->accept();
}

void TMain::closeEvent(QCloseEvent* Event)
{
    QWidget::closeEvent(Event);
    if (Event->isAccepted())
        emit Closed();
}

void TMain::FormCreate(QObject*)
{
    const bool threaded = threads_->count() > 0;
    // A listener on a relay thread cannot be a child of the window, which stays on this one.
    auto* server = new TWSocketServer(threaded ? nullptr : this);
    ::WSocketServer = server;
    // The component's own defaults, set out so that the listener's behaviour does not hang on
    // them: all addresses, a port the system chooses, and no connection limit.
    server->SetAddr(QStringLiteral("0.0.0.0"));
    server->SetPort(QStringLiteral("0"));
    server->MaxClients = 0;

    server->Banner.clear();
    server->BannerToBusy.clear();

    server->OnSessionClosed = [this](TWSocketServer* s, quint16 e) {
        if (onGuiThread()) {
            WSocketServerSessionClosed(s, e);
            return;
        }
        // Closed by itself on a relay thread (an accept whose handling failed): the window goes
        // idle unless the user has started listening again meanwhile.
        QMetaObject::invokeMethod(
            this,
            [this, s, e] {
                if (::WSocketServer == s && !s->Listening())
                    WSocketServerSessionClosed(s, e);
            },
            Qt::QueuedConnection);
    };
    server->OnBgException = [this](TWSocketServer* s, const std::exception& e, bool& canClose) {
        BgException(s, e, canClose);
    };
    server->OnClientDisconnect = [this](TWSocketServer* s, TWSocketClient* c, quint16 e) {
        WSocketServerClientDisconnect(s, c, e);
    };
    server->OnClientConnect = [this](TWSocketServer* s, TWSocketClient* c, quint16 e) {
        WSocketServerClientConnect(s, c, e);
    };
    if (threaded) {
        server->SetClientThreads(threads_->contexts());
        // The listener accepts on the first relay thread and hands each connection on.
        server->moveToThread(threads_->context(0)->thread());
    }
}

void TMain::ListenBtnClick(QObject*)
{
    TWSocketServer* server = ::WSocketServer;
    if (ListenTag() == 0) {
        // Each pair of this session finds its remote side in the texts as they are now; the boxes
        // stay disabled while listening.
        const auto [remoteHost, remotePort] = RemoteOfBoxes(RemoteAddr->text(), RemotePort->text());
        server->SetClientClass([this, host = remoteHost, port = remotePort,
                                states = pairStates_](TWSocketServer* owner) {
            auto* pair = new TClient(owner);
            pair->States = states;
            pair->RemoteHost = host;
            pair->RemotePortText = port;
            // The TLS in force at the accept, kept by the pair for its whole life.
            pair->Tls = CurrentTls();
            return static_cast<TWSocketClient*>(pair);
        });
        // A client certificate is presented for whoever reaches the port: unless the user chose
        // the address, only this machine may (::1 is left out where the system has no IPv6).
        const bool narrowed = tlsChoice_.clientCertificate() && !BindAddressGiven;
        server->SetAddr(narrowed ? QStringLiteral("127.0.0.1 ::1") : BindAddress);
        server->SetPort(LocalPoort->text());
        server->Listen();
        if (narrowed)
            WriteLogEntry(0, QByteArrayLiteral("Listening on 127.0.0.1 and ::1 only"),
                          QByteArrayLiteral("A client certificate is presented to the remote "
                                            "host, so only this machine may connect; name an "
                                            "address with --bind to widen it."));
        LocalPoort->setEnabled(false);
        RemotePort->setEnabled(false);
        RemoteAddr->setEnabled(false);
        ListenBtn->setText(tr("Cancel"));
        setListenTag(1);
        emit ListeningChanged(true);
        return;
    }

    if (threads_->count() == 0) {
        // Closing a connection does not take it out of the list (that happens after its departure
        // event), so the positions stay valid through the loop.
        const int count = server->ClientCount();
        for (int i = 0; i < count; ++i)
            server->Client(i)->Close();
        server->Close();
        return;
    }
    // The listener stops handing out connections first, so that none arrives after the resets;
    // its close makes the window idle before this returns. Each thread resets its own pairs in
    // its next turn, and their departures then come back to the status bar one by one.
    server->Close();
    threads_->postToEach(
        [server] { server->ForEachLocalClient([](TWSocketClient* client) { client->Close(); }); });
}

void TMain::WSocketServerSessionClosed(TWSocketServer*, quint16)
{
    LocalPoort->setEnabled(true);
    RemotePort->setEnabled(true);
    RemoteAddr->setEnabled(true);
    ListenBtn->setText(tr("Listen"));
    setListenTag(0);
    emit ListeningChanged(false);
}

void TMain::WSocketServerClientDisconnect(TWSocketServer*, TWSocketClient*, quint16)
{
    // The departing connection is no longer counted in the listener's summary.
    queueStatus();
}

void TMain::queueStatus()
{
    TWSocketServer* server = ::WSocketServer;
    if (!server)
        return;
    const TWSocketServer::ListSummary summary = server->Summary();
    if (onGuiThread()) {
        showStatus(summary);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, summary] { showStatus(summary); }, Qt::QueuedConnection);
}

void TMain::showStatus(const TWSocketServer::ListSummary& Summary)
{
    // Summaries from several threads may arrive out of order; an older one would show a count
    // that has passed.
    if (Summary.Version < statusShown_)
        return;
    statusShown_ = Summary.Version;
    StatusBar->SetPanelText(1, QString::number(Summary.Count));
    StatusBar->SetPanelText(3, Summary.Newest);
}

void TMain::BgException(QObject* Sender, const std::exception& E, bool& CanClose)
{
    CanClose = true;
    if (Sender && Sender == ::WSocketServer)
        emit ListenerFailed(QString::fromLocal8Bit(E.what()));
}

void TMain::Button1Click(QObject*)
{
    if (::Log)
        ::Log->setVisible(!::Log->isVisible());
}
