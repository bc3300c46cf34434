#pragma once

#include "FaultSettings.h"
#include "TWSocketServer.h"
#include "TlsSettings.h"

#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

class ConnectionsWindow;
class Direction;
class PairStates;
class KeyLogFile;
class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class RelayThreads;
class StatusPanels;
class TClient;
class TLog;
class TWSocket;
class TWSocketClient;
class TWSocketServer;
class TlsSetup;

// The main window of Trafficlens: the local port to listen on, the remote host and port that every
// accepted connection is relayed to, the Listen / Cancel switch and a status bar with the number of
// open connections and the address of the newest one. Its methods are the handlers of the window's
// controls, of the listener and of both sockets of every connection pair.
//
// The window lives on the GUI thread; the listener and the pairs live on the relay's threads
// (RelayThreads), so the pair handlers below run there and never touch a control: what the window
// shows of them (the connection count, the newest address, the idle state after the listener
// closed by itself) is queued to the GUI thread, and what they need of the window (the remote host
// and port) is copied into each pair when the listener starts. The buttons post to the relay's
// threads and return at once.
class TMain : public QWidget
{
    Q_OBJECT

public:
    // RelayThreadCount threads carry the traffic; 0 keeps the listener and the pairs on the GUI
    // thread, so that a test can look into a pair from its own thread.
    explicit TMain(QWidget* Parent = nullptr, int RelayThreadCount = 0);
    ~TMain() override;

    int RelayThreadCount() const;
    // Stops the relay for the end of the program: nothing more is accepted, every pair is
    // destroyed on its own thread without an entry, and the threads are joined. Call it before
    // the log goes; later calls do nothing.
    void StopRelay();

    QLineEdit* RemoteAddr = nullptr;
    QLineEdit* RemotePort = nullptr;
    QLineEdit* LocalPoort = nullptr;
    // Its "Tag" property is the listening flag: 0 idle, 1 listening.
    QPushButton* ListenBtn = nullptr;
    StatusPanels* StatusBar = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;

    // The pop-up menu is the log window's; the log is destroyed before this window, so the
    // reference must not outlive it.
    QPointer<QMenu> PopupMenu;
    // Takes the log window's menu as this window's context menu and follows its LineMode item.
    void AttachLog(TLog* Log);

    int ListenTag() const;

    // The remote side from the two boxes. The address box may hold the port as well ("[::1]:8080",
    // "mail:110"), which then wins over the port box; an IPv6 address in it may be in brackets. A
    // text of no known form is left as it is, and its lookup says what is wrong with it.
    static std::pair<QString, QString> RemoteOfBoxes(const QString& Address, const QString& Port);

    // The local addresses that Listen binds to: all IPv4 addresses and the IPv6 loopback, unless
    // the command line names one (--bind). Only ::1 of IPv6 by default, not all IPv6 addresses:
    // a relay is easily left running, and one open to every network is a risk; IPv4 keeps all of
    // them, as it always had.
    QString BindAddress = QStringLiteral("0.0.0.0 ::1");
    // Whether BindAddress was named by the user; a relay that presents a client certificate
    // listens on the loopback address only unless it was.
    bool BindAddressGiven = false;

    // TLS of new pairs. The settings are shared by the command line and the TLS menu; each change
    // makes a new setup, which pairs accepted from then on take (see TlsSetup). Throws a TlsError
    // whose reason is for the user when the setup cannot be made; the settings in force stay.
    void SetTlsSettings(const TlsSettings& Settings);
    const TlsSettings& TlsChoice() const { return tlsChoice_; }
    // Read by the relay's threads at each accept.
    std::shared_ptr<const TlsSetup> CurrentTls() const;
    // A key log opened from the environment at the start; it is used while the settings name its
    // file.
    void SetEnvironmentKeyLog(std::shared_ptr<KeyLogFile> File);
    // The TLS menu's items, for tests that drive the menu as a user would.
    QMenu* TlsMenu = nullptr;
    QAction* LocalTlsOff1 = nullptr;
    QAction* LocalTlsGenerate1 = nullptr;
    QAction* LocalTlsFile1 = nullptr;
    QAction* RemoteTlsOff1 = nullptr;
    QAction* RemoteTlsVerify1 = nullptr;
    QAction* RemoteTlsAny1 = nullptr;
    QAction* FollowStartTls1 = nullptr;
    // The log menu's item that turns key logging on (asking for a file) or off.
    QAction* KeyLog1 = nullptr;

    // Whether the pairs relay CR LF lines instead of raw chunks. The relay holds the mode: a new
    // pair starts in it, and a change goes to every live pair, both of its sockets.
    bool LineMode() const { return (lineMode_.load() & 1) != 0; }
    void SetLineMode(bool On);

    // Faults on demand for every pair: a new pair starts with them, and a change goes to every
    // live pair as a call posted to its relay thread (see TClient::SetFaults).
    FaultSettings Faults() const;
    void SetFaults(const FaultSettings& Settings);
    // The pop-up menu's item that opens the Faults dialog.
    QAction* Faults1 = nullptr;

    // Window and listener.
    void FormCreate(QObject* Sender);
    void ListenBtnClick(QObject* Sender);
    void Button1Click(QObject* Sender);
    void WSocketServerClientConnect(TWSocketServer* Sender, TWSocketClient* Client, quint16 Error);
    void WSocketServerClientDisconnect(TWSocketServer* Sender, TWSocketClient* Client,
                                       quint16 Error);
    void WSocketServerSessionClosed(TWSocketServer* Sender, quint16 Error);
    // The sender is the listener or a socket of a pair.
    void BgException(QObject* Sender, const std::exception& E, bool& CanClose);

    // Connection pairs.
    void RemoteDnsLookupDone(TWSocket* Sender, quint16 Error);
    void RemoteSessionConnected(TWSocket* Sender, quint16 Error);
    void RemoteDataAvailable(TWSocket* Sender, quint16 Error);
    void ClientDataAvailable(TWSocket* Sender, quint16 Error);
    void RemoteSessionClosed(TWSocket* Sender, quint16 Error);
    // A side has ended its stream: the other side gets what is left of it, then the end.
    void RemoteStreamEnded(TWSocket* Sender, quint16 Error);
    void ClientStreamEnded(TWSocket* Sender, quint16 Error);
    // Flow control: a side whose unsent queue has drained lets the other side be read again.
    void RemoteDataSent(TWSocket* Sender, quint16 Error);
    void ClientDataSent(TWSocket* Sender, quint16 Error);
    // A data handler of either side of a pair threw; the socket stays open.
    void HandlerFailed(TWSocket* Sender, const QString& What);

    // The Connections window and the records it shows. Every pair writes its record into
    // PairStore on its own thread; the window, made when "Connections..." is first chosen, reads
    // them on this one. SetPairStore takes effect at the next Listen and must come before the
    // window is first shown (tests give a store with a small bound on ended pairs).
    std::shared_ptr<PairStates> PairStore() const { return pairStates_; }
    void SetPairStore(std::shared_ptr<PairStates> Store) { pairStates_ = std::move(Store); }
    QAction* Connections1 = nullptr;
    void ShowConnections();
    ConnectionsWindow* Connections() const;
    // Shows one pair's entries alone in the log; set by the program, empty in a window of its own.
    std::function<void(quint32 Pair)> ShowPairInLog;
    // Ends one pair as the user asked: posted to every relay thread, where the pair of that number
    // lives it drains and ends (Reset false) or is reset (Reset true).
    void EndPairByUser(quint32 Pair, bool Reset);
    // Faults for one pair alone, from the Connections window: the dialog opens with what that
    // pair was last given (the faults of every pair when it was given none of its own), and OK
    // posts the new settings to the pair's relay thread. SetFaults for every pair replaces them.
    void ChoosePairFaults(quint32 Pair);
    void SetPairFaults(quint32 Pair, const FaultSettings& Settings);

signals:
    // The main window has been closed, which ends the program even while the log window is open.
    void Closed();
    // Listening has started (Listen succeeded) or stopped (Cancel, or the listener closed by
    // itself after an error); on the window's thread.
    void ListeningChanged(bool Listening);
    // The listener failed with Why and is about to close; on the thread where it failed.
    void ListenerFailed(const QString& Why);

protected:
    void contextMenuEvent(QContextMenuEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void buildControls();
    void buildConnectionsItem(QMenu* Menu);
    // The TLS submenu and the key log item, added to the shared pop-up menu.
    void buildTlsMenu(QMenu* Menu);
    // Brings the menu's marks and both windows' captions to the settings in force.
    void showTlsChoice();
    void chooseLocalTls(TlsSettings::Local Mode);
    void chooseRemoteTls(TlsSettings::Remote Mode);
    void chooseFollowStartTls(bool On);
    void chooseKeyLog();
    // SetTlsSettings for a choice in the menu: a refusal is shown in an error box.
    void applyTlsChoice(const TlsSettings& Settings);
    void setListenTag(int Tag);
    // Runs a button handler the way the application runs every button handler: an error that
    // leaves it is shown in the standard error box and the program goes on.
    void runButtonHandler(void (TMain::*Handler)(QObject*), QObject* Sender);

    void wirePair(TClient* Pair);
    void wireRemote(TClient* Pair, TWSocket* Remote);
    // Hands a chunk of one side to the direction it feeds, after the pair has followed the line
    // mode. The wired data handlers call it with the pair bound to them; the public handlers, given
    // only the sender, find the pair with a cast.
    void takeChunk(TClient& Pair, Direction& Source, quint16 Error);
    static TClient* pairOfRemote(TWSocket* Remote);
    bool onGuiThread() const;
    // Shows the listener's count and newest address: at once on the window's thread; from a relay
    // thread, the summary taken there is posted, and the window shows it unless it has shown a
    // later one already.
    void queueStatus();
    void showStatus(const TWSocketServer::ListSummary& Summary);

    // Runs Call for every pair on the thread the pair lives on: at once when the pairs live on
    // this thread, else queued on each relay thread for its own pairs.
    void forEachPair(const std::function<void(TClient*)>& Call);

    // Brings a pair to the faults last published, if it has not seen them yet.
    void followFaults(TClient* Pair) const;
    void chooseFaults();
    mutable QMutex faultsLock_;
    FaultSettings faults_;
    std::atomic<quint64> faultsSwitch_{1};

    // Brings a pair to the mode last published, if it has not seen that publication yet.
    void followLineMode(TClient* Pair) const;

    // The mode in the lowest bit, above it the number of the switch that set it, so that one read
    // gives both: read by the relay's threads as each pair is made and at each of its chunks.
    std::atomic<quint64> lineMode_{0};
    quint64 statusShown_ = 0;
    std::unique_ptr<RelayThreads> threads_;
    bool relayStopped_ = false;

    std::shared_ptr<PairStates> pairStates_;
    QPointer<ConnectionsWindow> connections_;
    // The faults the user gave single pairs, kept on the GUI thread for the dialog's next
    // opening; entries of pairs that have ended are dropped at each choice.
    QHash<quint32, FaultSettings> pairFaults_;

    TlsSettings tlsChoice_;
    mutable QMutex tlsLock_;
    std::shared_ptr<const TlsSetup> tls_;
    std::shared_ptr<KeyLogFile> environmentKeyLog_;
};
