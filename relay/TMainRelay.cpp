// The connection-pair handlers of the main window: the set-up of a pair at accept, forwarding in
// both directions with its log entries, the carrying of a close from one side to the other, and
// the flow control that keeps every pair's queues bounded.

#include "TMain.h"

#include "ConnectionPalette.h"
#include "EntryWriter.h"
#include "ProgramObjects.h"
#include "StatusPanels.h"
#include "TClient.h"
#include "TLog.h"
#include "TWSocketServer.h"

#include <QAction>
#include <QLineEdit>
#include <QTimer>

#include <stdexcept>

namespace {

const QByteArray kLineEnd = QByteArrayLiteral("\r\n");
const QByteArray kFromLocal = QByteArrayLiteral("From Local");
const QByteArray kFromRemote = QByteArrayLiteral("From Remote");

bool logLineMode()
{
    return ::Log && ::Log->LineMode1 && ::Log->LineMode1->isChecked();
}

} // namespace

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
    Pair->OnDataSent = [this](TWSocket* s, quint16 e) { ClientDataSent(s, e); };
}

void TMain::WSocketServerClientConnect(TWSocketServer* Sender, TWSocketClient* Client, quint16)
{
    auto* pair = qobject_cast<TClient*>(Client);
    if (!pair)
        throw std::logic_error("the listener created a connection that is not a TClient");

    pair->PendingData.clear();
    wirePair(pair);
    const bool lineMode = logLineMode();
    pair->SetLineMode(lineMode);
    pair->SetLineEnd(kLineEnd);

    // A direct child of the pair: the log's line-mode command finds it there.
    auto* remote = new TWSocket(pair);
    pair->RemoteSocket = remote;
    remote->SetPort(RemotePort->text());
    remote->SetLineMode(lineMode);
    remote->SetLineEnd(kLineEnd);
    remote->OnSessionConnected = [this](TWSocket* s, quint16 e) { RemoteSessionConnected(s, e); };
    remote->OnDataAvailable = [this](TWSocket* s, quint16 e) { RemoteDataAvailable(s, e); };
    remote->OnSessionClosed = [this](TWSocket* s, quint16 e) { RemoteSessionClosed(s, e); };
    remote->OnBgException = [this](TWSocket* s, const std::exception& e, bool& canClose) {
        BgException(s, e, canClose);
    };
    remote->OnDnsLookupDone = [this](TWSocket* s, quint16 e) { RemoteDnsLookupDone(s, e); };
    remote->OnDataSent = [this](TWSocket* s, quint16 e) { RemoteDataSent(s, e); };

    try {
        remote->DnsLookup(RemoteAddr->text());
    } catch (...) {
        // The pair can never forward; it stays open, without a remote side, until its peer
        // closes. The error goes on to the listener, which stops listening.
        remoteCannotCarry(pair);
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
        // Nothing is logged, retried or closed. A socket that is not connecting will never carry
        // data for this pair, which the flow control must know to keep reading the local side.
        if (pair && Sender->State() == wsClosed)
            remoteCannotCarry(pair);
        return;
    }
    Sender->SetAddr(Sender->DnsResult());
    try {
        Sender->Connect();
    } catch (...) {
        if (pair)
            remoteCannotCarry(pair);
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
    WriteLogEntry(pair->LogColor, QByteArrayLiteral("Connection Opened"), QByteArray());
    if (!pair->PendingData.isEmpty())
        forwardPending(pair);
    // Local reading may have paused while the remote side was being reached; it goes on as soon as
    // the remote queue has room.
    if (pair->ReadingPaused() && Sender->BufferedSendBytes() < TClient::kQueueBound)
        pair->ResumeReading();
}

void TMain::forwardPending(TClient* Pair)
{
    TWSocket* remote = Pair->RemoteSocket;
    WriteLogEntry(Pair->LogColor, kFromLocal, Pair->PendingData);
    remote->SendStr(Pair->PendingData);
    Pair->PendingData.clear();
    if (remote->BufferedSendBytes() >= TClient::kQueueBound)
        Pair->PauseReading();
}

void TMain::ClientDataAvailable(TWSocket* Sender, quint16 Error)
{
    if (Error != 0)
        return;
    auto* pair = qobject_cast<TClient*>(Sender);
    if (!pair)
        return;
    const QByteArray chunk = pair->ReceiveStr();

    if (pair->RemoteGone) {
        // These bytes are never forwarded nor logged. Gathering them without end would only fill
        // memory, and pausing would hide the local close, so they are kept up to the bound and
        // the rest is let go.
        const qint64 room = TClient::kQueueBound - pair->PendingData.size();
        if (room > 0)
            pair->PendingData.append(chunk.left(room));
        return;
    }

    if (pair->PendingData.isEmpty())
        pair->PendingData = chunk;
    else
        pair->PendingData.append(chunk);

    TWSocket* remote = pair->RemoteSocket;
    if (remote && remote->State() == wsConnected) {
        if (!pair->PendingData.isEmpty())
            forwardPending(pair);
    } else if (pair->PendingData.size() >= TClient::kQueueBound) {
        // The remote side is still being reached: the system holds further bytes for us and
        // pushes back on the peer until the connect is done.
        pair->PauseReading();
    }
    if (++pair->LocalBurst >= TClient::kBurstChunks)
        yieldLocal(pair);
}

void TMain::RemoteDataAvailable(TWSocket* Sender, quint16 Error)
{
    if (Error != 0)
        return;
    TClient* pair = pairOfRemote(Sender);
    if (!pair)
        return;
    const QByteArray chunk = Sender->ReceiveStr();
    if (chunk.isEmpty())
        return;
    WriteLogEntry(pair->LogColor, kFromRemote, chunk);
    if (pair->State() == wsConnected) {
        pair->SendStr(chunk);
        if (pair->BufferedSendBytes() >= TClient::kQueueBound)
            Sender->PauseReading();
        if (++pair->RemoteBurst >= TClient::kBurstChunks)
            yieldRemote(pair);
        return;
    }
    WriteLogEntry(pair->LogColor, QByteArrayLiteral("Error: Local has closed"), QByteArray());
    Sender->CloseDelayed();
}

void TMain::RemoteSessionClosed(TWSocket* Sender, quint16)
{
    TClient* pair = pairOfRemote(Sender);
    if (!pair)
        return;
    remoteCannotCarry(pair);
    // The socket layer hands over every byte still queued for the local peer before the half-close.
    pair->ShutDown(1);
}

void TMain::remoteCannotCarry(TClient* Pair)
{
    Pair->RemoteGone = true;
    if (Pair->ReadingPaused())
        Pair->ResumeReading();
}

void TMain::RemoteDataSent(TWSocket* Sender, quint16)
{
    TClient* pair = pairOfRemote(Sender);
    if (pair && pair->ReadingPaused() && Sender->BufferedSendBytes() < TClient::kQueueBound)
        pair->ResumeReading();
}

void TMain::ClientDataSent(TWSocket* Sender, quint16)
{
    auto* pair = qobject_cast<TClient*>(Sender);
    if (!pair || !pair->RemoteSocket)
        return;
    TWSocket* remote = pair->RemoteSocket;
    if (remote->ReadingPaused() && pair->BufferedSendBytes() < TClient::kQueueBound)
        remote->ResumeReading();
}

bool TMain::mayReadLocal(TClient* Pair)
{
    if (Pair->RemoteGone)
        return true;
    TWSocket* remote = Pair->RemoteSocket;
    if (remote && remote->State() == wsConnected)
        return remote->BufferedSendBytes() < TClient::kQueueBound;
    return Pair->PendingData.size() < TClient::kQueueBound;
}

bool TMain::mayReadRemote(TClient* Pair)
{
    return Pair->State() != wsConnected || Pair->BufferedSendBytes() < TClient::kQueueBound;
}

// A side that has handed on a burst of chunks pauses and resumes from the event loop, so that the
// window, the other pairs and the sends in progress get their turn. A side paused by the flow
// control stays paused: its queue's drain resumes it.
void TMain::yieldLocal(TClient* Pair)
{
    Pair->LocalBurst = 0;
    if (Pair->ReadingPaused())
        return;
    Pair->PauseReading();
    QTimer::singleShot(0, Pair, [Pair] {
        if (Pair->ReadingPaused() && mayReadLocal(Pair))
            Pair->ResumeReading();
    });
}

void TMain::yieldRemote(TClient* Pair)
{
    Pair->RemoteBurst = 0;
    TWSocket* remote = Pair->RemoteSocket;
    if (remote->ReadingPaused())
        return;
    remote->PauseReading();
    QTimer::singleShot(0, remote, [Pair, remote] {
        if (remote->ReadingPaused() && mayReadRemote(Pair))
            remote->ResumeReading();
    });
}
