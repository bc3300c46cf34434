#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class DescriptorWatch;

enum TSocketState
{
    wsClosed,     // no connection: new, looked up only, or closed
    wsConnecting, // a non-blocking connect is under way
    wsConnected,  // the connection is up (also after our sending direction was shut down)
    wsListening,  // a server socket that accepts connections
};

// What a connection socket (TWSocket) and a listening socket (TWSocketServer) have in common: the
// address and port they are set to, their state, one non-blocking descriptor with the watch that
// brings its readiness to the event loop, and the rule for exceptions that escape an event
// handler (the background error: the owner's OnBgException decides, and by default the socket is
// aborted).
//
// Each derived class declares its own events, with itself as the sender, and fires its own
// OnBgException when asked here; the sending and receiving interface belongs to the connection
// socket alone. The listener used to be a connection socket itself, which gave it SendStr, a
// line mode and a receive buffer it could never use; that was rejected, as was a collaborator
// object held by both classes, which would have had to reach back into its holder to abort it
// and to fire its events.
class SocketBase : public QObject
{
    Q_OBJECT

public:
    explicit SocketBase(QObject* Owner);
    ~SocketBase() override;

    // Port applies to the next Connect or Listen; so does Addr.
    QString Port() const { return port_; }
    void SetPort(const QString& Port) { port_ = Port; }
    QString Addr() const { return addr_; }
    void SetAddr(const QString& Addr) { addr_ = Addr; }

    TSocketState State() const { return state_; }

    virtual void Close() = 0;
    virtual void Abort() = 0;

protected:
    void SetState(TSocketState s) { state_ = s; }
    int Descriptor() const { return fd_; }
    // Takes charge of fd, which must be open; a descriptor held before is closed first.
    void AdoptDescriptor(int fd);
    // Starts watching the descriptor, or returns the watch that runs already. Both notifiers
    // start disabled; an empty OnWritable watches reading only.
    DescriptorWatch& WatchDescriptor(const std::function<void()>& OnReadable,
                                     const std::function<void()>& OnWritable);
    // Both do nothing while nothing is watched.
    void SetReadWatched(bool On);
    void SetWriteWatched(bool On);
    // Ends the watch and closes the descriptor, if one is held.
    void CloseDescriptor();

    // Runs a callback with the background-error rule: an escaping exception goes to
    // FireBgException with CanClose preset to true, and CanClose still true afterwards aborts the
    // socket. Returns false when it threw.
    bool RunGuarded(const std::function<void()>& call);
    // Fires the derived class's OnBgException, if set; CanClose comes preset to true.
    virtual void FireBgException(const std::exception& E, bool& CanClose) = 0;

    // From here on no event fires and no background error is handled: the owner is being torn
    // down, and its handlers may refer to objects that are already gone.
    void BeginDestruction() { destroying_.store(true, std::memory_order_relaxed); }
    bool Destroying() const { return destroying_.load(std::memory_order_relaxed); }

private:
    void handleBackgroundError(const std::exception& e);

    QString port_;
    QString addr_;
    TSocketState state_ = wsClosed;
    int fd_ = -1;
    std::unique_ptr<DescriptorWatch> watch_;
    // Read by the threads of a listener's connections while the listener is torn down.
    std::atomic<bool> destroying_{false};
};
