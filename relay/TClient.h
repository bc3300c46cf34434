#pragma once

#include "Direction.h"
#include "FaultSettings.h"
#include "HandlerFailures.h"
#include "PairFaults.h"
#include "PairStates.h"
#include "TColor.h"
#include "TWSocketClient.h"
#include "TlsSide.h"

#include <QByteArray>

#include <memory>

class TWSocketServer;
class TlsSetup;

// One connection pair: the accepted connection (the local side) and the outgoing connection it
// owns (the remote side), with the two directions between them.
//
// The pair ends when both directions are finished (each side has ended its stream and has been
// given everything the other side sent, then the end) or when a side fails (a reset, a failed
// send, a connect or lookup that did not succeed and then the local end). Until then it stays in
// the listener's list, counted as live, and its departure is held even if the local connection
// has closed already; the listener then reports it and destroys it, and the destructor writes
// the pair's last entry and frees the remote side.
class TClient : public TWSocketClient
{
    Q_OBJECT

public:
    // The most that the relay lets queue up for one direction of a pair: a side is read only while
    // the other side's unsent queue, or PendingData before the remote side is up, stays below it.
    // A fast sender facing a slow receiver is thereby pushed back by the system instead of filling
    // memory.
    static constexpr qint64 kQueueBound = 1 << 20;

    explicit TClient(TWSocketServer* Server);
    ~TClient() override;

    // Local bytes received and not yet forwarded, gathered while the remote side is not connected.
    QByteArray PendingData;
    // The colour of every log entry of this pair; set once, at accept.
    TColor LogColor = 0;
    // The pair's number in the log, given at creation: every entry of the pair carries it.
    quint32 PairNumber = 0;
    // Where the remote side is: the host and the port text as the window held them when the
    // listener was started; the pair reads them on its own thread, never from the window.
    QString RemoteHost;
    QString RemotePortText;
    // The TLS of this pair, taken at its accept; never null once the listener has made the pair.
    std::shared_ptr<const TlsSetup> Tls;
    // The remote side. Created at accept as a direct child of this connection, which frees it.
    TWSocket* RemoteSocket = nullptr;

    // The relay's LineMode switch this pair has followed last (see TMain::SetLineMode).
    quint64 LineModeSeen = 0;

    // Local to remote, gathering in PendingData; and remote to local.
    Direction Upstream;
    Direction Downstream;

    // Faults on demand of this pair: delay, rate and stall per direction, a reset after a number
    // of bytes. SetFaults is the entry point for one pair (the Connections window) as well as for
    // all of them (TMain::SetFaults); it must run on the pair's thread, so a caller elsewhere
    // posts it there (QMetaObject::invokeMethod on the pair), and it takes effect at once: a
    // stalled side stops being read, a released one is read again, a delay holds the chunks that
    // come from then on. A change writes one "Fault: " entry; settings equal to those in force
    // write nothing. Callable once BindDirections has run.
    void SetFaults(const FaultSettings& Settings);
    const FaultSettings& Faults() const { return faults_.Settings(); }
    // The relay's fault settings this pair has followed last (see TMain::SetFaults).
    quint64 FaultsSeen = 0;

    // Binds both directions once RemoteSocket exists.
    void BindDirections();

    // The TLS of each side (see TlsSide); plain unless the pair's setup asks for TLS.
    TlsSide LocalTls;
    TlsSide RemoteTls;
    // At accept, after BindDirections: starts or arms each side's TLS as the setup says.
    void StartTls();
    // The remote connection is up: the remote side's TLS starts when it can, and the gathered
    // bytes go out.
    void RemoteConnected();
    // The socket of an engaged TLS side has bytes, or has ended its stream.
    void TlsDataAvailable(TlsSide& Side);
    void TlsStreamEnded(TlsSide& Side);
    // After a plain side's chunk went to a TLS side: a pipe that failed on the write is reported.
    void NoticeTlsFailures();
    // Pairs that follow STARTTLS look at each local chunk until one begins with a ClientHello.
    bool UpgradeArmed() const { return upgradeArmed_; }
    void UpgradeChunk();
    // Switches both sockets of the pair between CR LF lines (On) and raw chunks. It takes the
    // mode by value and touches this pair alone, so that the pair's owner can send it as a queued
    // message once pairs run on threads of their own.
    void SetRelayLineMode(bool On);
    // The remote side cannot be reached (lookup or connect failed): one entry with the system's
    // reason; the local peer sees the end of the stream, and what it sends is let go.
    void RemoteNotReached(const QString& Why);
    // The remote connection has closed, gracefully or not.
    void RemoteClosed(quint16 Error);

    // A data handler of either side threw What while receiving; the socket stayed open. The log
    // is told, in the pair's colour and spaced out (see HandlerFailures). Never throws.
    void HandlerFailed(const QString& What) noexcept;

    // Closes abortively, as Cancel does: the pair ends with it, whatever is in flight.
    void Close() override;

    // What the Connections window shows of this pair (see PairRecord). The store is handed over
    // by the listener's factory; the record is made at the accept and given up by the destructor
    // in the pair's final state.
    std::shared_ptr<PairStates> States;
    void PublishOpened(const QString& LocalAddress);
    // The remote connection is up: its address replaces the host and port being reached.
    void PublishRemote();
    // Brings the record to the pair's state; a few loads when nothing changed, so it may follow
    // every event of the pair.
    void PublishState();
    // The user's ends of the pair, posted to its thread from the Connections window. Close
    // stops reading both peers, drains both ways, then ends each side's stream after its queue
    // (close_notify, then the end, on a TLS side); each side closes gracefully once its peer has
    // acknowledged everything, and the pair ends when both have. Only a side whose peer takes
    // nothing for the socket's drain bound is reset. Reset ends the pair at once.
    void CloseByUser();
    void ResetByUser();

protected:
    void SessionClosed(quint16 Error) override;

private:
    bool remoteOpen() const;
    // What a side's socket lost, in plaintext when the side speaks TLS.
    LossFacts lossOfSide(const TWSocket& Socket, quint16 Error, LossFacts::Side Sink) const;

    // Looks at a side's pipe after each call and acts on what changed: the ClientHello to
    // answer, the handshake done, a failure, plaintext to hand on, the peer's end.
    void tlsProgress(TlsSide& Side);
    void startLocalTls();
    void startRemoteTls();
    void helloArrived();
    void resumeLocal();
    void tlsFailed(TlsSide& Side);
    void tlsSetUpFailed(TlsSide& Side, const QString& Why);
    QString remoteNameToCheck() const;
    bool isLocal(const TlsSide& Side) const { return &Side == &LocalTls; }

    // The reset bound was reached by a chunk of Where, Cut bytes of which were not sent: both
    // directions stop carrying, and both sides are reset once their queues have drained.
    void faultReset(Direction& Where, qint64 Cut);
    // A side closed after the user's Close; Into is the direction that it was the sink of.
    void userSideClosed(const TWSocket& Socket, quint16 Error, Direction& Into);
    PairFaults faults_;
    PairRecord::State liveState() const;
    PairRecord::State finalState() const;
    QString tlsText() const;
    std::shared_ptr<PairRecord> record_;
    int tlsShown_ = -1;
    enum class UserEnd
    {
        None,
        Close,
        Reset,
    };
    UserEnd userEnd_ = UserEnd::None;

    bool upgradeArmed_ = false;
    QByteArray upgradeHeld_;
    // A side whose TLS failed has been reset by the pair: its close carries nothing across.
    bool localTlsFailed_ = false;
    bool remoteTlsFailed_ = false;
    // Set while tlsProgress runs, so that a side's progress reached from the other's is taken
    // after it rather than inside it.
    bool inTlsProgress_ = false;
    bool tlsProgressAgain_ = false;
    QString remoteNameChecked_;

    // Bytes from the remote side while the local side was not yet connected; the local side is
    // connected from the start, so this stays empty, but the direction's rules are the same.
    QByteArray heldForLocal_;
    bool aborted_ = false;
    HandlerFailures failures_;
};
