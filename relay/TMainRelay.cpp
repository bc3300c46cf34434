// The connection-pair handlers of the main window: the set-up of a pair at accept and the events
// of both of its sockets. Forwarding, the carrying of an end from one side to the other and the
// flow control are the pair's two directions (Direction); these handlers find the pair and hand
// each event to the direction it concerns.

#include "TMain.h"

#include "ConnectionPalette.h"
#include "EntryWriter.h"
#include "ProgramObjects.h"
#include "RelayThreads.h"
#include "TClient.h"
#include "TWSocketServer.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace {

const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

QString reasonOf(const std::exception& e)
{
    return QString::fromLocal8Bit(e.what());
}

// One far end of a pair as the log keeps it, from the socket connected to it.
bool peerOf(const TWSocket& Socket, quint32* V4, PairEndpoints::IPv6Bytes* V6, bool* IsV6,
            quint16* Port)
{
    QHostAddress address;
    if (!Socket.PeerEndpoint(&address, Port))
        return false;
    *IsV6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (*IsV6) {
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::copy(std::begin(bytes.c), std::end(bytes.c), V6->begin());
    } else {
        *V4 = address.toIPv4Address();
    }
    return true;
}

} // namespace

void TMain::SetLineMode(bool On)
{
    // Published before the posts, so that a pair made on any thread after this starts in the new
    // mode, and a pair that reads before its thread has taken the post follows it at that chunk.
    const quint64 word = ((lineMode_.load() >> 1) + 1) << 1 | (On ? 1 : 0);
    lineMode_.store(word);
    forEachPair([this](TClient* Pair) { followLineMode(Pair); });
}

void TMain::forEachPair(const std::function<void(TClient*)>& Call)
{
    TWSocketServer* server = ::WSocketServer;
    if (!server)
        return;
    const auto apply = [server, Call] {
        server->ForEachLocalClient([&Call](TWSocketClient* client) {
            if (auto* pair = qobject_cast<TClient*>(client))
                Call(pair);
        });
    };
    if (threads_->count() == 0)
        apply();
    else
        threads_->postToEach(apply);
}

void TMain::followLineMode(TClient* Pair) const
{
    // The mode is read with its switch's number, never from a post's copy: a post that arrives
    // after a later switch has been followed brings nothing back.
    const quint64 word = lineMode_.load();
    if (Pair->LineModeSeen == word)
        return;
    Pair->LineModeSeen = word;
    Pair->SetRelayLineMode((word & 1) != 0);
}

FaultSettings TMain::Faults() const
{
    QMutexLocker lock(&faultsLock_);
    return faults_;
}

void TMain::SetFaults(const FaultSettings& Settings)
{
    // Published before the posts, as the line mode is, so that a pair made meanwhile on any
    // thread starts with the new faults.
    {
        QMutexLocker lock(&faultsLock_);
        faults_ = Settings;
        faultsSwitch_.fetch_add(1);
    }
    // Faults for every pair replace those that single pairs were given.
    pairFaults_.clear();
    forEachPair([this](TClient* Pair) { followFaults(Pair); });
}

void TMain::followFaults(TClient* Pair) const
{
    FaultSettings settings;
    quint64 seen = 0;
    {
        QMutexLocker lock(&faultsLock_);
        seen = faultsSwitch_.load();
        settings = faults_;
    }
    if (Pair->FaultsSeen == seen)
        return;
    Pair->FaultsSeen = seen;
    Pair->SetFaults(settings);
}

TClient* TMain::pairOfRemote(TWSocket* Remote)
{
    return Remote ? qobject_cast<TClient*>(Remote->parent()) : nullptr;
}

void TMain::wirePair(TClient* Pair)
{
    // The data handlers carry their pair, bound here once, since they run for every chunk: the
    // pair owns both sockets and outlives their handlers, so the pointer cannot dangle.
    Pair->OnDataAvailable = [this, Pair](TWSocket*, quint16 e) {
        takeChunk(*Pair, Pair->Upstream, e);
    };
    Pair->OnBgException = [this](TWSocket* s, const std::exception& e, bool& canClose) {
        BgException(s, e, canClose);
    };
    Pair->OnStreamEnded = [this](TWSocket* s, quint16 e) { ClientStreamEnded(s, e); };
    Pair->OnDataSent = [this](TWSocket* s, quint16 e) { ClientDataSent(s, e); };
    Pair->OnHandlerFailed = [this](TWSocket* s, const QString& what) { HandlerFailed(s, what); };
}

void TMain::wireRemote(TClient* Pair, TWSocket* Remote)
{
    Remote->OnSessionConnected = [this](TWSocket* s, quint16 e) { RemoteSessionConnected(s, e); };
    Remote->OnDataAvailable = [this, Pair](TWSocket*, quint16 e) {
        takeChunk(*Pair, Pair->Downstream, e);
    };
    Remote->OnSessionClosed = [this](TWSocket* s, quint16 e) { RemoteSessionClosed(s, e); };
    Remote->OnBgException = [this](TWSocket* s, const std::exception& e, bool& canClose) {
        BgException(s, e, canClose);
    };
    Remote->OnDnsLookupDone = [this](TWSocket* s, quint16 e) { RemoteDnsLookupDone(s, e); };
    Remote->OnStreamEnded = [this](TWSocket* s, quint16 e) { RemoteStreamEnded(s, e); };
    Remote->OnDataSent = [this](TWSocket* s, quint16 e) { RemoteDataSent(s, e); };
    Remote->OnHandlerFailed = [this](TWSocket* s, const QString& what) { HandlerFailed(s, what); };
}

void TMain::WSocketServerClientConnect(TWSocketServer* Sender, TWSocketClient* Client, quint16)
{
    auto* pair = qobject_cast<TClient*>(Client);
    if (!pair)
        throw std::logic_error("the listener created a connection that is not a TClient");

    pair->PendingData.clear();
    wirePair(pair);
    PairEndpoints near;
    near.localKnown =
        peerOf(*pair, &near.localAddress, &near.localAddress6, &near.localIPv6, &near.localPort);
    WritePairEndpoints(pair->PairNumber, near);
    pair->PublishOpened(QString());
    pair->SetLineEnd(kLineEnd);

    // A direct child of the pair: its events find the pair as its parent.
    auto* remote = new TWSocket(pair);
    pair->RemoteSocket = remote;
    pair->BindDirections();
    remote->SetPort(pair->RemotePortText);
    remote->SetLineEnd(kLineEnd);
    pair->LineModeSeen = ~quint64(0);
    followLineMode(pair);
    wireRemote(pair, remote);
    pair->StartTls();

    try {
        remote->DnsLookup(pair->RemoteHost);
    } catch (const std::exception& e) {
        // The pair can never forward; the log says why. The error goes on to the listener, which
        // stops listening.
        pair->RemoteNotReached(reasonOf(e));
        throw;
    }

    queueStatus();

    pair->LogColor = ConnectionPalette(Sender->ClientCount());
    // After the colour, which the faults' entry is written in.
    followFaults(pair);
    pair->PublishState();
}

void TMain::RemoteDnsLookupDone(TWSocket* Sender, quint16 Error)
{
    TClient* pair = pairOfRemote(Sender);
    if (Error != 0) {
        // Only a lookup that has really failed leaves the socket closed; nothing else is done
        // for an error code, so that a late or stray report cannot touch a working pair.
        if (pair && Sender->State() == wsClosed && !pair->Upstream.Done()) {
            pair->RemoteNotReached(Sender->LastErrorText());
            pair->PublishState();
        }
        return;
    }
    Sender->SetAddr(Sender->DnsResult());
    try {
        // Every address of the name, raced; the one that answers becomes Addr.
        Sender->ConnectToAny(Sender->DnsResults());
    } catch (const std::exception& e) {
        if (pair)
            pair->RemoteNotReached(reasonOf(e));
        throw;
    }
}

void TMain::RemoteSessionConnected(TWSocket* Sender, quint16 Error)
{
    if (Error != 0)
        return;
    TClient* pair = pairOfRemote(Sender);
    if (!pair)
        return;
    PairEndpoints far;
    far.remoteKnown =
        peerOf(*Sender, &far.remoteAddress, &far.remoteAddress6, &far.remoteIPv6, &far.remotePort);
    WritePairEndpoints(pair->PairNumber, far);
    WriteLogEntry(pair->LogColor, QByteArrayLiteral("Connection Opened"), QByteArray(),
                  EntryOrigin{pair->PairNumber});
    pair->RemoteConnected();
    pair->PublishRemote();
}

void TMain::takeChunk(TClient& Pair, Direction& Source, quint16 Error)
{
    if (Error != 0)
        return;
    // At the boundary of the chunk about to be taken: what is not taken yet is framed anew.
    followLineMode(&Pair);
    TlsSide& side = &Source == &Pair.Upstream ? Pair.LocalTls : Pair.RemoteTls;
    if (side.Engaged())
        Pair.TlsDataAvailable(side);
    else if (&Source == &Pair.Upstream && Pair.UpgradeArmed())
        Pair.UpgradeChunk();
    else {
        Source.SourceData();
        Pair.NoticeTlsFailures();
    }
    Pair.PublishState();
}

void TMain::ClientDataAvailable(TWSocket* Sender, quint16 Error)
{
    if (auto* pair = qobject_cast<TClient*>(Sender))
        takeChunk(*pair, pair->Upstream, Error);
}

void TMain::RemoteDataAvailable(TWSocket* Sender, quint16 Error)
{
    if (TClient* pair = pairOfRemote(Sender))
        takeChunk(*pair, pair->Downstream, Error);
}

void TMain::ClientStreamEnded(TWSocket* Sender, quint16)
{
    if (auto* pair = qobject_cast<TClient*>(Sender)) {
        if (pair->LocalTls.Engaged())
            pair->TlsStreamEnded(pair->LocalTls);
        else
            pair->Upstream.SourceEnded();
        pair->PublishState();
    }
}

void TMain::RemoteStreamEnded(TWSocket* Sender, quint16)
{
    if (TClient* pair = pairOfRemote(Sender)) {
        if (pair->RemoteTls.Engaged())
            pair->TlsStreamEnded(pair->RemoteTls);
        else
            pair->Downstream.SourceEnded();
        pair->PublishState();
    }
}

void TMain::RemoteSessionClosed(TWSocket* Sender, quint16 Error)
{
    if (TClient* pair = pairOfRemote(Sender)) {
        pair->RemoteClosed(Error);
        pair->PublishState();
    }
}

void TMain::RemoteDataSent(TWSocket* Sender, quint16)
{
    if (TClient* pair = pairOfRemote(Sender))
        pair->Upstream.SinkDrained();
}

void TMain::ClientDataSent(TWSocket* Sender, quint16)
{
    if (auto* pair = qobject_cast<TClient*>(Sender))
        pair->Downstream.SinkDrained();
}

void TMain::HandlerFailed(TWSocket* Sender, const QString& What)
{
    TClient* pair = qobject_cast<TClient*>(Sender);
    if (!pair)
        pair = pairOfRemote(Sender);
    if (pair)
        pair->HandlerFailed(What);
}
