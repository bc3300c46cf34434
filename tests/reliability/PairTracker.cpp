#include "PairTracker.h"

#include "EntryWriter.h"
#include "ProgramObjects.h"
#include "TClient.h"
#include "TLog.h"
#include "TWSocketServer.h"

#include <algorithm>
#include <utility>

namespace {

// The pair whose handler runs on this thread, -1 for none.
thread_local int current = -1;

// Runs a socket handler with the pair it belongs to marked as current.
TNotifyErrorEvent withPair(int Index, TNotifyErrorEvent Handler)
{
    if (!Handler)
        return Handler;
    return [Index, Handler = std::move(Handler)](TWSocket* Sender, quint16 Error) {
        const int previous = std::exchange(current, Index);
        try {
            Handler(Sender, Error);
        } catch (...) {
            current = previous;
            throw;
        }
        current = previous;
    };
}

void wrapSocket(TWSocket* Socket, int Index)
{
    Socket->OnDataAvailable = withPair(Index, std::move(Socket->OnDataAvailable));
    Socket->OnSessionConnected = withPair(Index, std::move(Socket->OnSessionConnected));
    Socket->OnSessionClosed = withPair(Index, std::move(Socket->OnSessionClosed));
    Socket->OnDnsLookupDone = withPair(Index, std::move(Socket->OnDnsLookupDone));
    Socket->OnDataSent = withPair(Index, std::move(Socket->OnDataSent));
}

} // namespace

PairTracker::PairTracker()
{
    // Whole entries, so that the log keeps each entry's pair and direction as it would without
    // the tracker.
    SetLogEntryReceiver({[this](const LogEntry& Entry) {
                             record(Entry.title, Entry.data);
                             if (Log)
                                 Log->Add(Entry);
                         },
                         [](quint32 Pair, const PairEndpoints& Endpoints) {
                             if (Log)
                                 Log->NotePairEndpoints(Pair, Endpoints);
                         }});
}

PairTracker::~PairTracker()
{
    SetLogEntryReceiver({});
}

std::vector<const PairTracker::PairLog*> PairTracker::pairs() const
{
    QMutexLocker locker(&lock_);
    std::vector<const PairLog*> all;
    for (const auto& p : pairs_)
        all.push_back(p.get());
    return all;
}

size_t PairTracker::pairCount() const
{
    QMutexLocker locker(&lock_);
    return pairs_.size();
}

qint64 PairTracker::unattributedFrom() const
{
    QMutexLocker locker(&lock_);
    return unattributedFrom_;
}

QMap<QByteArray, qint64> PairTracker::titleCounts() const
{
    QMutexLocker locker(&lock_);
    return titles_;
}

int PairTracker::peakLivePairs() const
{
    QMutexLocker locker(&lock_);
    return peakLive_;
}

int PairTracker::peakLivePairsOnOneThread() const
{
    QMutexLocker locker(&lock_);
    return peakThreadLive_;
}

void PairTracker::attach()
{
    TWSocketClientConnectEvent original = WSocketServer->OnClientConnect;
    WSocketServer->OnClientConnect = [this, original](TWSocketServer* Sender,
                                                      TWSocketClient* Client, quint16 Error) {
        const int live = Sender->ClientCount();
        const std::vector<int> loads = Sender->ClientThreadLoads();
        const int busiest = loads.empty() ? live : *std::max_element(loads.begin(), loads.end());
        int index = 0;
        {
            QMutexLocker locker(&lock_);
            index = int(pairs_.size());
            pairs_.push_back(std::make_unique<PairLog>());
            pairs_.back()->peerAddr = Client->PeerAddr();
            peakLive_ = std::max(peakLive_, live);
            peakThreadLive_ = std::max(peakThreadLive_, busiest);
        }
        const int previous = std::exchange(current, index);
        try {
            if (original)
                original(Sender, Client, Error);
        } catch (...) {
            current = previous;
            wrapPair(Client, index);
            throw;
        }
        current = previous;
        wrapPair(Client, index);
    };
}

void PairTracker::wrapPair(TWSocketClient* Client, int Index)
{
    wrapSocket(Client, Index);
    if (auto* pair = qobject_cast<TClient*>(Client); pair && pair->RemoteSocket)
        wrapSocket(pair->RemoteSocket, Index);
}

void PairTracker::record(const QByteArray& Title, const QByteArray& Data)
{
    QMutexLocker locker(&lock_);
    ++titles_[Title];
    const bool fromLocal = Title == "From Local";
    const bool fromRemote = Title == "From Remote";
    if (current < 0) {
        if (fromLocal || fromRemote)
            ++unattributedFrom_;
        return;
    }
    PairLog& pair = *pairs_[size_t(current)];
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
