#include "PairBook.h"

void PairBook::setEndpoints(quint32 Pair, const PairEndpoints& Endpoints)
{
    const std::lock_guard lock(mutex_);
    PairEndpoints& known = endpoints_[Pair];
    // The two sides are learnt at different moments: the local one at accept, which begins a
    // pair (and replaces what a pair of the same number, long gone, left), then the remote one at
    // connect, which keeps what was learnt at accept.
    if (Endpoints.localKnown) {
        known = PairEndpoints();
        known.localAddress = Endpoints.localAddress;
        known.localAddress6 = Endpoints.localAddress6;
        known.localIPv6 = Endpoints.localIPv6;
        known.localPort = Endpoints.localPort;
        known.localKnown = true;
    }
    if (Endpoints.remoteKnown) {
        known.remoteAddress = Endpoints.remoteAddress;
        known.remoteAddress6 = Endpoints.remoteAddress6;
        known.remoteIPv6 = Endpoints.remoteIPv6;
        known.remotePort = Endpoints.remotePort;
        known.remoteKnown = true;
    }
}

void PairBook::noteEntry(const EntryOrigin& Origin, qint64 Bytes, bool Kept, qsizetype Entries)
{
    const std::lock_guard lock(mutex_);
    if (Origin.direction == StreamDirection::End)
        noteEnded(Origin.pair);
    noteBytes(Origin, Bytes);
    if (!Kept)
        loseLocked(Entries, Origin, Bytes);
}

void PairBook::lose(qsizetype BeforeEntry, const EntryOrigin& Origin, qint64 Bytes)
{
    const std::lock_guard lock(mutex_);
    loseLocked(BeforeEntry, Origin, Bytes);
}

void PairBook::loseLocked(qsizetype BeforeEntry, const EntryOrigin& Origin, qint64 Bytes)
{
    if (Origin.pair == 0 || (!Origin.carriesBytes() && Origin.direction != StreamDirection::End))
        return;
    if (runStart_ < lost_.size() && lost_[runStart_].beforeEntry != BeforeEntry)
        runStart_ = lost_.size();
    // A run holds one stretch per pair and direction; a stopped log under load sees few pairs
    // interleave, so the run is short to search.
    for (size_t i = runStart_; i < lost_.size(); ++i) {
        if (lost_[i].origin == Origin) {
            lost_[i].bytes += Bytes;
            return;
        }
    }
    lost_.push_back(LostStretch{BeforeEntry, Origin, Bytes});
}

void PairBook::noteEnded(quint32 Pair)
{
    auto it = endpoints_.find(Pair);
    if (it == endpoints_.end() || it->ended)
        return;
    it->ended = true;
    if (endedBound_ < 0)
        return;
    endedOrder_.push_back(Pair);
    while (qsizetype(endedOrder_.size()) > endedBound_) {
        if (auto old = endpoints_.find(endedOrder_.front()); old != endpoints_.end() && old->ended)
            endpoints_.erase(old);
        endedOrder_.pop_front();
    }
}

void PairBook::boundEndedPairs(qsizetype Count)
{
    const std::lock_guard lock(mutex_);
    endedBound_ = Count;
    endedOrder_.clear();
    if (Count < 0)
        return;
    // The pairs that ended before the bound was set are forgotten now: their order is not known.
    endpoints_.removeIf([](const auto& item) { return item.value().ended; });
}

void PairBook::noteBytes(const EntryOrigin& Origin, qint64 Bytes)
{
    if (!Origin.carriesBytes())
        return;
    if (auto it = endpoints_.find(Origin.pair); it != endpoints_.end()) {
        if (Origin.direction == StreamDirection::Upstream)
            it->upstreamBytes += Bytes;
        else
            it->downstreamBytes += Bytes;
    }
}

void PairBook::logCleared()
{
    const std::lock_guard lock(mutex_);
    lost_.clear();
    runStart_ = 0;
    endpoints_.removeIf([](const auto& item) { return item.value().ended; });
    endedOrder_.clear();
    for (auto it = endpoints_.cbegin(); it != endpoints_.cend(); ++it) {
        if (it->upstreamBytes > 0)
            lost_.push_back(
                LostStretch{0, {it.key(), StreamDirection::Upstream}, it->upstreamBytes});
        if (it->downstreamBytes > 0)
            lost_.push_back(
                LostStretch{0, {it.key(), StreamDirection::Downstream}, it->downstreamBytes});
    }
    runStart_ = lost_.size();
}
