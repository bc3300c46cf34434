#include "TClient.h"

#include "EntryOrigin.h"
#include "EntryWriter.h"
#include "LossSentence.h"
#include "ProgramObjects.h"
#include "SocketApi.h"
#include "TlsSetup.h"

#include <atomic>

namespace {

Direction::Titles upstreamTitles()
{
    return {QByteArrayLiteral("From Local"), QByteArrayLiteral("Error: Remote has closed"), true,
            StreamDirection::Upstream};
}

Direction::Titles downstreamTitles()
{
    // The local side's failure is logged only when bytes were lost by it, as a remote chunk that
    // can no longer be delivered always was.
    return {QByteArrayLiteral("From Remote"), QByteArrayLiteral("Error: Local has closed"), false,
            StreamDirection::Downstream};
}

// What Socket's connection lost, and why, from its close state. Error is the one its close was
// reported with.
LossFacts lossOf(const TWSocket& Socket, quint16 Error, LossFacts::Side Sink)
{
    const StreamEnds& ends = Socket.Ends();
    LossFacts f;
    f.Sink = Sink;
    f.Bytes = Socket.LostSendBytes();
    f.AtLeast = ends.lostAtLeast();
    const int failure = ends.failure() != 0 ? ends.failure() : Error;
    if (ends.wasDrainCut()) {
        f.Why = LossFacts::Cause::Stalled;
        f.Stall = Socket.DrainBound();
    } else if (failure != 0 && SocketApi::isConnectionReset(failure)) {
        f.Why = ends.failedAfterPeerEnd() ? LossFacts::Cause::Closed : LossFacts::Cause::Reset;
    } else if (failure != 0) {
        f.Why = LossFacts::Cause::Failed;
        f.Detail = SocketApi::errorText(failure);
    } else {
        f.Why = LossFacts::Cause::Aborted;
    }
    return f;
}

// Pair numbers count from 1 and fit the bits an entry record has for them; after about 33
// million pairs they start again at 1.
quint32 nextPairNumber()
{
    // Pairs are made on several threads at once.
    static std::atomic<quint32> last{0};
    quint32 previous = last.load(std::memory_order_relaxed);
    quint32 next = 0;
    do {
        next = previous >= kMaxPairNumber ? 1 : previous + 1;
    } while (!last.compare_exchange_weak(previous, next, std::memory_order_relaxed));
    return next;
}

} // namespace

TClient::TClient(TWSocketServer* Server)
    : TWSocketClient(Server), PairNumber(nextPairNumber()),
      Upstream(LogColor, PairNumber, upstreamTitles(), PendingData),
      Downstream(LogColor, PairNumber, downstreamTitles(), heldForLocal_),
      faults_(LogColor, PairNumber), failures_(LogColor, PairNumber)
{
    // The listener learns of the end of this connection only when the pair has ended.
    HoldDeparture(true);
}

TClient::~TClient()
{
    if (!ApplicationTerminating) {
        failures_.Flush();
        WriteLogEntry(LogColor, QByteArrayLiteral("Connection Closed"), QByteArray(),
                      EntryOrigin{PairNumber, StreamDirection::End});
    }
    if (record_ && States)
        States->End(record_, finalState());
    // Freed here, before the connection itself is released, so that no event of the remote side
    // can reach a pair that is half destroyed.
    delete RemoteSocket;
    RemoteSocket = nullptr;
}

void TClient::SetRelayLineMode(bool On)
{
    // A side that speaks TLS cuts its plaintext into lines itself; its socket carries ciphertext.
    if (LocalTls.Engaged())
        LocalTls.SetLineMode(On);
    else
        SetLineMode(On);
    if (RemoteTls.Engaged())
        RemoteTls.SetLineMode(On);
    else if (RemoteSocket)
        RemoteSocket->SetLineMode(On);
}

LossFacts TClient::lossOfSide(const TWSocket& Socket, quint16 Error, LossFacts::Side Sink) const
{
    LossFacts f = lossOf(Socket, Error, Sink);
    const TlsSide& side = Sink == LossFacts::Side::Local ? LocalTls : RemoteTls;
    if (side.Pipe()) {
        // The count is of the plaintext: what was handed to TLS and is not known to have arrived
        // in a record the peer acknowledged whole.
        f.Bytes = side.PlaintextLost(Socket.LostSendBytes());
        f.AtLeast = true;
    }
    return f;
}

void TClient::BindDirections()
{
    Upstream.Bind(this, RemoteSocket);
    Downstream.Bind(RemoteSocket, this);
    Upstream.BindFaults(&faults_.Upstream, &faults_);
    Downstream.BindFaults(&faults_.Downstream, &faults_);
    const auto reset = [this](Direction& where, qint64 cut) { faultReset(where, cut); };
    Upstream.OnResetBound = reset;
    Downstream.OnResetBound = reset;
}

void TClient::SetFaults(const FaultSettings& Settings)
{
    if (!faults_.Apply(Settings))
        return;
    Upstream.FaultsChanged();
    Downstream.FaultsChanged();
}

void TClient::faultReset(Direction& Where, qint64 Cut)
{
    if (Where.State() == Direction::End::Failed)
        return;
    faults_.WriteResetEntry();
    // What was cut off, and what still waited in a delay line, is lost as bytes meant for a side
    // that the relay closed; later chunks are logged as undeliverable for the same reason.
    Direction& other = &Where == &Upstream ? Downstream : Upstream;
    for (Direction* d : {&Where, &other}) {
        LossFacts lost;
        lost.Sink = d == &Upstream ? LossFacts::Side::Remote : LossFacts::Side::Local;
        lost.Bytes = d == &Where ? Cut : 0;
        lost.Why = LossFacts::Cause::Aborted;
        const bool anyLost = lost.Bytes + d->DelayedBytes() > 0;
        d->SinkFailed(lost, anyLost ? Direction::Report::Logged : Direction::Report::Quiet);
    }
    if (State() == wsConnected)
        ResetAfterDrain();
    if (RemoteSocket && RemoteSocket->State() == wsConnected)
        RemoteSocket->ResetAfterDrain();
}

bool TClient::remoteOpen() const
{
    return RemoteSocket &&
           (RemoteSocket->State() == wsConnected || RemoteSocket->State() == wsConnecting);
}

void TClient::RemoteNotReached(const QString& Why)
{
    if (Upstream.State() == Direction::End::Failed)
        return;
    WriteLogEntry(LogColor, QByteArrayLiteral("Error: Remote not reached"), NotReachedSentence(Why),
                  EntryOrigin{PairNumber});
    // Nothing the local peer sends can go anywhere; it was told why, and it now sees the end of
    // the stream, so that it does not wait for an answer that cannot come.
    LossFacts nothing;
    nothing.Sink = LossFacts::Side::Remote;
    Upstream.SinkFailed(nothing, Direction::Report::Silent);
    Downstream.SourceEnded();
    if (State() != wsConnected)
        HoldDeparture(false);
}

void TClient::RemoteClosed(quint16 Error)
{
    if (remoteTlsFailed_) {
        // The pair reset the remote side itself after its TLS failed; the local side was given
        // the end of its stream then, and the pair ends when it has closed too.
        if (State() != wsConnected)
            HoldDeparture(false);
        return;
    }
    if (userEnd_ == UserEnd::Close && Upstream.EndedByUser()) {
        userSideClosed(*RemoteSocket, Error, Upstream);
        if (State() != wsConnected)
            HoldDeparture(false);
        return;
    }
    if (!Upstream.SinkReached()) {
        // A connect that failed: the socket closes itself with the system's error.
        RemoteNotReached(RemoteSocket ? RemoteSocket->LastErrorText() : QString());
        return;
    }
    const bool finished = Error == 0 && RemoteSocket && RemoteSocket->Ends().finished();
    if (finished) {
        // What the remote side sent before it ended is delivered to the local peer, then the end.
        Downstream.SourceEnded();
    } else {
        if (RemoteSocket)
            Upstream.SinkFailed(lossOfSide(*RemoteSocket, Error, LossFacts::Side::Remote));
        // A reset, a failure or an abort is carried across as a reset, but only once the local
        // peer has received everything the remote side sent before it.
        Downstream.SourceFailed();
    }
    if (State() != wsConnected)
        HoldDeparture(false);
}

void TClient::userSideClosed(const TWSocket& Socket, quint16 Error, Direction& Into)
{
    // A side that closed gracefully after the user's Close has taken everything. One that was
    // reset after the drain bound, or that failed meanwhile, lost what it had not taken; that is
    // logged, and the other side's end goes on as it was.
    const bool graceful =
        Error == 0 && Socket.Ends().failure() == 0 && !Socket.Ends().wasDrainCut();
    const LossFacts::Side sink =
        &Into == &Upstream ? LossFacts::Side::Remote : LossFacts::Side::Local;
    if (!graceful)
        Into.SinkFailed(lossOfSide(Socket, Error, sink));
    PublishState();
}

void TClient::HandlerFailed(const QString& What) noexcept
{
    failures_.Failed(What);
}

void TClient::Close()
{
    aborted_ = true;
    HoldDeparture(false);
    TWSocketClient::Close();
}

void TClient::SessionClosed(quint16 Error)
{
    const bool finished = Error == 0 && Ends().finished() && !aborted_;
    if (userEnd_ == UserEnd::Close && Downstream.EndedByUser() && !aborted_) {
        userSideClosed(*this, Error, Downstream);
        if (!remoteOpen())
            HoldDeparture(false);
    } else if (localTlsFailed_ && !aborted_) {
        // The pair reset the local side after its TLS failed, and gave the remote side the end of
        // its stream; the pair ends once the remote side has closed as well.
        if (!remoteOpen())
            HoldDeparture(false);
    } else if (aborted_) {
        // Cancel ends the pair at once, whatever is in flight: its abortive close is the user's
        // own, and the destruction resets the remote side.
        Downstream.SinkFailed(lossOfSide(*this, Error, LossFacts::Side::Local),
                              Direction::Report::Quiet);
        HoldDeparture(false);
    } else if (!finished) {
        // A reset, a failed send or a failure: bytes that were meant for the local peer and never
        // reached it are logged, and the remote side gets what the local peer sent, then a reset.
        // The pair ends when that reset has gone out, or at once when there is no remote
        // connection to carry it to.
        Downstream.SinkFailed(lossOfSide(*this, Error, LossFacts::Side::Local));
        Upstream.SourceFailed();
        // Chunks still in a delay line go out before the reset does.
        if (!RemoteSocket || (!RemoteSocket->ResetPending() && Upstream.DelayedBytes() == 0))
            HoldDeparture(false);
    } else if (!remoteOpen()) {
        HoldDeparture(false);
    }
    PublishState();
    TWSocketClient::SessionClosed(Error);
}
