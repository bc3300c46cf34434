#pragma once

#include "ESocketException.h"
#include "ListeningSockets.h"
#include "SocketBase.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class DescriptorWatch;
class QTimer;
class TWSocketClient;
class TWSocketServer;

using TWSocketClientConnectEvent =
    std::function<void(TWSocketServer* Sender, TWSocketClient* Client, quint16 Error)>;
using TWSocketServerClosed = std::function<void(TWSocketServer* Sender, quint16 Error)>;
using TWSocketServerBgException =
    std::function<void(TWSocketServer* Sender, const std::exception& E, bool& CanClose)>;
using TWSocketClientFactory = std::function<TWSocketClient*(TWSocketServer* Owner)>;

// A listening TCP socket that accepts connections and keeps them, as TWSocketClient objects, in a
// list in order of acceptance. It carries no data itself: sending and receiving are the
// connections' (TWSocket).
//
// A connection enters the list before OnClientConnect fires for it and stays at its position
// while OnClientDisconnect runs for it; right after that handler returns the server takes it out
// and destroys it. OnClientDisconnect is queued when the connection's socket closes, so the count
// includes connections that have closed but not yet been reported.
//
// An exception that escapes the handling of an accept or a departure goes to OnBgException with
// CanClose true; CanClose still true afterwards aborts the listener, which fires OnSessionClosed.
// Each readiness of the listening socket accepts a bounded batch and returns to the event loop,
// which comes back at once while connections are pending, so that a burst is drained quickly and
// the window never stalls. When the process runs out of descriptors, accepting pauses briefly
// instead of spinning.
//
// Threads. The listening socket belongs to the thread the server lives on (its home); the
// connections may live on other threads, each with an event loop of its own, named by
// SetClientThreads with one object that lives on each of them. A new connection goes to the
// thread with the fewest live connections (the first on a tie) and stays there: the home thread
// accepts the descriptor, counts it as pending on the chosen thread and posts it there, where the
// client object is made, listed, announced with OnClientConnect and later reported with
// OnClientDisconnect and destroyed. Every event of a connection therefore fires on the thread it
// lives on; the listener's own events (OnSessionClosed, OnBgException of an accept) fire on the
// home thread, except OnSessionClosed of a Close called from another thread, which fires on the
// caller's thread before Close returns.
//
// The list, the pending counts and the live counts are guarded by one mutex, held only for the
// few instructions that read or change them and never while a handler runs or a post is made:
// a connection's thread adds or removes itself, and the home thread chooses a thread, all at
// once. The window's thread need not take it at all: Summary, called on a connection's thread in
// its handlers, carries the list's version, so that what is posted to the window can be shown in
// order; and the listening session is a few atomic words, one per listening socket (its number
// and its descriptor), so that Close from the window takes no lock. A listener on several
// addresses (see ListeningSockets) is one session: the first word says whether it listens and
// is taken first by whoever ends the session, who then takes the others of the same number. A
// client is touched only on its own thread; another thread reaches the clients through
// ForEachLocalClient posted to that thread, which sees exactly the clients that live there. Listen
// and Close may be called from any thread: the system calls of Listen run on the caller's thread,
// so that its errors are thrown there, and the descriptor is then handed to the home thread to be
// watched; Close gives up the port at once (a shutdown of the listening socket, so a new Listen may
// take it), stops every hand-over still on its way (those connections are reset and never listed,
// as a Cancel resets the listed ones) and leaves the descriptor to be closed on the home thread.
// Everything Listen needs later (the client class, the banners, the bound) is copied into a session
// value when it is called, so that a thread still busy with an earlier session's hand-over reads
// nothing that the caller may be changing.
//
// Rejected: a lock-free list (the list is read a few times per connection, not per chunk, and a
// mutex held for a handful of instructions costs nothing next to an accept), and moving an accepted
// client object to its thread with QObject::moveToThread (its notifiers and timers would have to be
// made on the home thread and moved along, and a connection's first readiness could fire on the
// home thread before the move).
class TWSocketServer : public SocketBase
{
    Q_OBJECT

public:
    explicit TWSocketServer(QObject* Owner);
    // Destroys every connection still in the list that lives on the calling thread, last to first,
    // then the listening socket; no event fires. Connections on other threads must have been
    // released there first (ReleaseLocal).
    ~TWSocketServer() override;

    // Sent with CR LF to each new connection right after OnClientConnect; BannerToBusy instead when
    // MaxClients > 0 and the count exceeds it, and that connection is then closed. Empty texts send
    // nothing.
    QString Banner;
    QString BannerToBusy;
    int MaxClients = 0;

    void SetClientClass(TWSocketClientFactory Factory);
    template <class T> void SetClientClass()
    {
        SetClientClass([](TWSocketServer* owner) -> TWSocketClient* { return new T(owner); });
    }

    // The threads new connections are spread over, as one object living on each of them; empty (the
    // default) keeps them on the home thread. Set before Listen and not while listening.
    void SetClientThreads(const QList<QObject*>& Contexts);
    int ClientThreadCount() const { return int(threads_.size()); }
    // The live connections on each thread (pending hand-overs included), in the order given.
    std::vector<int> ClientThreadLoads() const;

    // Listens on Addr (one numeric address, IPv4 or IPv6, or several separated by blanks or
    // commas; see ListeningSockets) and Port (a decimal number or a TCP service name, blanks
    // around it ignored) with the longest queue of pending connections the system allows, so that
    // a burst of connects waits for no retransmission. Throws ESocketException with the message
    // "Error <errno> in function <step>\n<description>" (followed by " (<address>:<port>)" when
    // Addr holds several addresses), or "listen: ..." quoting the port text when it names no
    // known port. A failure on any address listens on none.
    void Listen();
    // Closes the listening socket and fires OnSessionClosed before returning; leaves the accepted
    // connections alone, except those still on their way to their thread, which are reset.
    void Close() override;
    void Abort() override;

    // The port the listening socket is bound to (the one the system chose for Port "0"); 0 while
    // not listening.
    quint16 LocalPort() const { return localPort_.load(); }

    // True from a successful Listen until Close (or an abort), on any thread.
    bool Listening() const { return session_[0].load() != 0; }

    // The list may be read from any thread; a client it returns is to be used on its own thread.
    int ClientCount() const;
    TWSocketClient* Client(int Index) const;
    // What a status line shows: the connections that have not yet been reported as gone, and the
    // peer address of the newest of them.
    struct ListSummary
    {
        int Count = 0;
        QString Newest;
        // Grows with every change of the list: of two summaries, the greater is the later.
        quint64 Version = 0;
    };
    ListSummary Summary() const;
    // Calls Visit for every listed connection that lives on the calling thread, newest last; the
    // visit may close the connection.
    void ForEachLocalClient(const std::function<void(TWSocketClient*)>& Visit);
    // Stops handing out connections: what is accepted from now on is reset. Any thread.
    void StopAccepting();
    // Destroys the connections that live on the calling thread without events and, on the home
    // thread, closes the listening socket quietly: the end of the program, thread by thread.
    void ReleaseLocal();

    TWSocketClientConnectEvent OnClientConnect;
    TWSocketClientConnectEvent OnClientDisconnect;
    // Fires when the listening socket has been closed (by Close, or by an abort after a
    // background error), with error 0.
    TWSocketServerClosed OnSessionClosed;
    TWSocketServerBgException OnBgException;

protected:
    void FireBgException(const std::exception& E, bool& CanClose) override;

private:
    friend class TWSocketClient;

    // What one Listen fixed for the connections it accepts.
    struct Session
    {
        // The session's number, in the upper half of each of its words.
        quint64 Serial = 0;
        TWSocketClientFactory Factory;
        QString Banner;
        QString BannerToBusy;
        int MaxClients = 0;
    };
    struct ClientThread
    {
        QObject* Context = nullptr;
        int Pending = 0;
        int Live = 0;
    };
    struct Entry
    {
        TWSocketClient* Client = nullptr;
        int Thread = -1;
        bool Leaving = false;
    };

    // A listening socket beyond the first, which SocketBase holds.
    struct ExtraListener
    {
        int Fd = -1;
        std::unique_ptr<DescriptorWatch> Watch;
    };

    bool onHomeThread() const;
    quint64 sessionNumber() const { return session_[0].load() >> 32; }
    void adoptListening(const std::vector<int>& fds, std::shared_ptr<const Session> session);
    void closeListening(quint64 serial);
    void closeExtraListeners();
    void setAccepting(bool on);
    // Ends the listening session, if one is open, from any thread; fires nothing. False when there
    // was none.
    bool endSession();
    // Takes the session's words and gives its number (0 when there was none) and descriptors.
    quint64 takeSession(std::vector<int>* fds);
    void clientClosed(TWSocketClient* client);
    void clientDeparted(TWSocketClient* client);
    void removeClient(TWSocketClient* client);
    void acceptPending(int fd);
    void acceptOne(int fd, const QString& peerAddr);
    void createClient(int fd, const QString& peerAddr, int thread,
                      const std::shared_ptr<const Session>& session);
    QObject* contextOf(int thread);

    TWSocketClientFactory factory_;
    mutable QMutex lock_;
    QList<Entry> clients_;
    quint64 listVersion_ = 0;
    std::vector<ClientThread> threads_;
    // The session, one word per listening socket, its number above its descriptor: the first
    // is non-zero while listening. The home thread's copy says which session its descriptors
    // belong to.
    static constexpr int kMaxListeners = ListeningSockets::kMaxAddresses;
    std::array<std::atomic<quint64>, kMaxListeners> session_{};
    std::atomic<quint64> lastSerial_{0};
    std::atomic<quint16> localPort_{0};
    std::shared_ptr<const Session> watched_;
    std::vector<ExtraListener> extra_;
    // Resumes accepting after a shortage of descriptors.
    QTimer* retry_;
};
