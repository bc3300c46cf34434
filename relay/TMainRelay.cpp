// The connection-pair handlers of the main window: the set-up of a pair at accept and the events
// of both of its sockets. Forwarding, the carrying of an end from one side to the other and the
// flow control are the pair's two directions (Direction); these handlers find the pair and hand
// each event to the direction it concerns.

#include "TMain.h"

#include "ConnectionPalette.h"
#include "EntryWriter.h"
#include "ProgramObjects.h"
#include "StatusPanels.h"
#include "TClient.h"
#include "TWSocketServer.h"

#include <QLineEdit>

#include <stdexcept>

namespace {

const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

QString reasonOf(const std::exception& e)
{
    return QString::fromLocal8Bit(e.what());
}

} // namespace

void TMain::SetLineMode(bool On)
{
    lineMode_ = On;
    TWSocketServer* server = ::WSocketServer;
    if (!server)
        return;
    // Each pair is told through one call of its own that carries the mode by value, so that when
    // pairs run on other threads this loop can post the call to each pair's thread as it stands.
    const int count = server->ClientCount();
    for (int i = 0; i < count; ++i) {
        if (auto* pair = qobject_cast<TClient*>(server->Client(i)))
            pair->SetRelayLineMode(On);
    }
}

TClient* TMain::pairOfRemote(TWSocket* Remote)
{
    return Remote ? qobject_cast<TClient*>(Remote->parent()) : nullptr;
}

void TMain::wirePair(TClient* Pair)
{
    Pair->OnDataAvailable = [this](TWSocket* s, quint16 e) { ClientDataAvailable(s, e); };
    Pair->OnBgException = [this](TWSocket* s, const std::exception& e, bool& canClose) {
        BgException(s, e, canClose);
    };
    Pair->OnStreamEnded = [this](TWSocket* s, quint16 e) { ClientStreamEnded(s, e); };
    Pair->OnDataSent = [this](TWSocket* s, quint16 e) { ClientDataSent(s, e); };
    Pair->OnHandlerFailed = [this](TWSocket* s, const QString& what) { HandlerFailed(s, what); };
}

void TMain::wireRemote(TWSocket* Remote)
{
    Remote->OnSessionConnected = [this](TWSocket* s, quint16 e) { RemoteSessionConnected(s, e); };
    Remote->OnDataAvailable = [this](TWSocket* s, quint16 e) { RemoteDataAvailable(s, e); };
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
    near.localKnown = pair->PeerEndpoint(&near.localAddress, &near.localPort);
    WritePairEndpoints(pair->PairNumber, near);
    pair->SetLineEnd(kLineEnd);

    // A direct child of the pair: its events find the pair as its parent.
    auto* remote = new TWSocket(pair);
    pair->RemoteSocket = remote;
    pair->BindDirections();
    remote->SetPort(RemotePort->text());
    remote->SetLineEnd(kLineEnd);
    pair->SetRelayLineMode(lineMode_);
    wireRemote(remote);

    try {
        remote->DnsLookup(RemoteAddr->text());
    } catch (const std::exception& e) {
        // The pair can never forward; the log says why. The error goes on to the listener, which
        // stops listening.
        pair->RemoteNotReached(reasonOf(e));
        throw;
    }

    StatusBar->SetPanelText(1, QString::number(Sender->ClientCount()));
    StatusBar->SetPanelText(3, pair->PeerAddr());

    pair->LogColor = ConnectionPalette(Sender->ClientCount());
}

void TMain::RemoteDnsLookupDone(TWSocket* Sender, quint16 Error)
{
    TClient* pair = pairOfRemote(Sender);
    if (Error != 0) {
        // Only a lookup that has really failed leaves the socket closed; nothing else is done
        // for an error code, so that a late or stray report cannot touch a working pair.
        if (pair && Sender->State() == wsClosed && !pair->Upstream.Done())
            pair->RemoteNotReached(Sender->LastErrorText());
        return;
    }
    Sender->SetAddr(Sender->DnsResult());
    try {
        Sender->Connect();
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
    far.remoteKnown = Sender->PeerEndpoint(&far.remoteAddress, &far.remotePort);
    WritePairEndpoints(pair->PairNumber, far);
    WriteLogEntry(pair->LogColor, QByteArrayLiteral("Connection Opened"), QByteArray(),
                  EntryOrigin{pair->PairNumber});
    pair->Upstream.SinkConnected();
}

void TMain::ClientDataAvailable(TWSocket* Sender, quint16 Error)
{
    if (Error != 0)
        return;
    if (auto* pair = qobject_cast<TClient*>(Sender))
        pair->Upstream.SourceData();
}

void TMain::RemoteDataAvailable(TWSocket* Sender, quint16 Error)
{
    if (Error != 0)
        return;
    if (TClient* pair = pairOfRemote(Sender))
        pair->Downstream.SourceData();
}

void TMain::ClientStreamEnded(TWSocket* Sender, quint16)
{
    if (auto* pair = qobject_cast<TClient*>(Sender))
        pair->Upstream.SourceEnded();
}

void TMain::RemoteStreamEnded(TWSocket* Sender, quint16)
{
    if (TClient* pair = pairOfRemote(Sender))
        pair->Downstream.SourceEnded();
}

void TMain::RemoteSessionClosed(TWSocket* Sender, quint16 Error)
{
    if (TClient* pair = pairOfRemote(Sender))
        pair->RemoteClosed(Error);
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
