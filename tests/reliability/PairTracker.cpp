#include "PairTracker.h"

#include "EntryWriter.h"
#include "ProgramObjects.h"
#include "TClient.h"
#include "TLog.h"
#include "TWSocketServer.h"

#include <utility>

namespace {

// Runs a socket handler with the pair it belongs to marked as current.
TNotifyErrorEvent withPair(int& Current, int Index, TNotifyErrorEvent Handler)
{
    if (!Handler)
        return Handler;
    return [&Current, Index, Handler = std::move(Handler)](TWSocket* Sender, quint16 Error) {
        const int previous = std::exchange(Current, Index);
        try {
            Handler(Sender, Error);
        } catch (...) {
            Current = previous;
            throw;
        }
        Current = previous;
    };
}

void wrapSocket(TWSocket* Socket, int& Current, int Index)
{
    Socket->OnDataAvailable = withPair(Current, Index, std::move(Socket->OnDataAvailable));
    Socket->OnSessionConnected = withPair(Current, Index, std::move(Socket->OnSessionConnected));
    Socket->OnSessionClosed = withPair(Current, Index, std::move(Socket->OnSessionClosed));
    Socket->OnDnsLookupDone = withPair(Current, Index, std::move(Socket->OnDnsLookupDone));
    Socket->OnDataSent = withPair(Current, Index, std::move(Socket->OnDataSent));
}

} // namespace

PairTracker::PairTracker()
{
    SetLogEntrySink([this](TColor Color, const QByteArray& Title, const QByteArray& Data) {
        record(Title, Data);
        if (!Log)
            return;
        Log->Add(LogEntry{Color, Title, EntryOrigin{}, Data});
    });
}

PairTracker::~PairTracker()
{
    SetLogEntrySink({});
}

void PairTracker::attach()
{
    TWSocketClientConnectEvent original = WSocketServer->OnClientConnect;
    WSocketServer->OnClientConnect = [this, original](TWSocketServer* Sender,
                                                      TWSocketClient* Client, quint16 Error) {
        const int index = int(pairs_.size());
        pairs_.push_back(std::make_unique<PairLog>());
        pairs_.back()->peerAddr = Client->PeerAddr();
        peakLive_ = std::max(peakLive_, Sender->ClientCount());
        const int previous = std::exchange(current_, index);
        try {
            if (original)
                original(Sender, Client, Error);
        } catch (...) {
            current_ = previous;
            wrapPair(Client, index);
            throw;
        }
        current_ = previous;
        wrapPair(Client, index);
    };
}

void PairTracker::wrapPair(TWSocketClient* Client, int Index)
{
    wrapSocket(Client, current_, Index);
    if (auto* pair = qobject_cast<TClient*>(Client); pair && pair->RemoteSocket)
        wrapSocket(pair->RemoteSocket, current_, Index);
}

void PairTracker::record(const QByteArray& Title, const QByteArray& Data)
{
    ++titles_[Title];
    const bool fromLocal = Title == "From Local";
    const bool fromRemote = Title == "From Remote";
    if (current_ < 0) {
        if (fromLocal || fromRemote)
            ++unattributedFrom_;
        return;
    }
    PairLog& pair = *pairs_[size_t(current_)];
    if (fromLocal) {
        pair.fromLocalBytes += Data.size();
        pair.fromLocal.add(Data);
    } else if (fromRemote) {
        pair.fromRemoteBytes += Data.size();
        pair.fromRemote.add(Data);
    } else {
        pair.otherTitles.append(Title);
    }
}
