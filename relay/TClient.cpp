#include "TClient.h"

#include "EntryOrigin.h"
#include "EntryWriter.h"
#include "ProgramObjects.h"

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

// Pair numbers count from 1 up to the largest an entry can carry; after about 33 million pairs
// they start again at 1.
quint32 nextPairNumber()
{
    static quint32 last = 0;
    last = last >= kMaxPairNumber ? 1 : last + 1;
    return last;
}

} // namespace

TClient::TClient(TWSocketServer* Server)
    : TWSocketClient(Server), PairNumber(nextPairNumber()),
      Upstream(LogColor, PairNumber, upstreamTitles(), PendingData),
      Downstream(LogColor, PairNumber, downstreamTitles(), heldForLocal_),
      failures_(LogColor, PairNumber)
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
    // Freed here, before the connection itself is released, so that no event of the remote side
    // can reach a pair that is half destroyed.
    delete RemoteSocket;
    RemoteSocket = nullptr;
}

void TClient::SetRelayLineMode(bool On)
{
    SetLineMode(On);
    if (RemoteSocket)
        RemoteSocket->SetLineMode(On);
}

void TClient::BindDirections()
{
    Upstream.Bind(this, RemoteSocket);
    Downstream.Bind(RemoteSocket, this);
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
    WriteLogEntry(LogColor, QByteArrayLiteral("Error: Remote not reached"), Why.toUtf8(),
                  EntryOrigin{PairNumber});
    // Nothing the local peer sends can go anywhere; it was told why, and it now sees the end of
    // the stream, so that it does not wait for an answer that cannot come.
    Upstream.SinkFailed(0, Direction::Report::Silent);
    Downstream.SourceEnded();
    if (State() != wsConnected)
        HoldDeparture(false);
}

void TClient::RemoteClosed(quint16 Error)
{
    if (!Upstream.SinkReached()) {
        // A connect that failed: the socket closes itself with the system's error.
        RemoteNotReached(RemoteSocket ? RemoteSocket->LastErrorText() : QString());
        return;
    }
    const bool finished = Error == 0 && RemoteSocket && RemoteSocket->Ends().finished();
    if (!finished)
        Upstream.SinkFailed(RemoteSocket ? RemoteSocket->LostSendBytes() : 0);
    // What the remote side sent before it closed is delivered to the local peer, then the end.
    Downstream.SourceEnded();
    if (State() != wsConnected)
        HoldDeparture(false);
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
    if (!finished) {
        // A reset, a failed send or an abort: the pair ends now, and its remote side goes with
        // it. Bytes that were meant for the local peer and never reached it are logged, except
        // after Cancel, whose abortive close is the user's own.
        Downstream.SinkFailed(LostSendBytes(),
                              aborted_ ? Direction::Report::Quiet : Direction::Report::Logged);
        HoldDeparture(false);
    } else if (!remoteOpen()) {
        HoldDeparture(false);
    }
    TWSocketClient::SessionClosed(Error);
}
