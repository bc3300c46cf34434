#pragma once

#include "ESocketException.h"
#include "SocketBase.h"

#include <QList>
#include <QString>

#include <exception>
#include <functional>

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
class TWSocketServer : public SocketBase
{
    Q_OBJECT

public:
    explicit TWSocketServer(QObject* Owner);
    // Destroys every connection still in the list, last to first, then the listening socket;
    // no event fires.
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

    // Listens on Addr (numeric IPv4) and Port (a decimal number or a TCP service name, blanks
    // around it ignored) with the longest queue of pending connections the system allows, so that
    // a burst of connects waits for no retransmission. Throws ESocketException with the message
    // "Error <errno> in function <step>\n<description>", or "listen: ..." quoting the port text
    // when it names no known port.
    void Listen();
    // Closes the listening socket and fires OnSessionClosed before returning; leaves the accepted
    // connections alone.
    void Close() override;
    void Abort() override;

    // The port the listening socket is bound to (the one the system chose for Port "0"); 0 while
    // not listening.
    quint16 LocalPort() const;

    int ClientCount() const { return clients_.size(); }
    TWSocketClient* Client(int Index) const { return clients_.at(Index); }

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
    void clientClosed(TWSocketClient* client);
    void clientDeparted(TWSocketClient* client);
    void acceptPending();
    void acceptOne(int fd, const QString& peerAddr);

    TWSocketClientFactory factory_;
    QList<TWSocketClient*> clients_;
    // Resumes accepting after a shortage of descriptors.
    QTimer* retry_;
};
