#include "PairBook.h"

void PairBook::setEndpoints(quint32 Pair, const PairEndpoints& Endpoints)
{
    PairEndpoints& known = endpoints_[Pair];
    // The two sides are learnt at different moments (accept, then connect); a report of one side
    // keeps what was learnt of the other.
    if (Endpoints.localKnown) {
        known.localAddress = Endpoints.localAddress;
        known.localPort = Endpoints.localPort;
        known.localKnown = true;
    }
    if (Endpoints.remoteKnown) {
        known.remoteAddress = Endpoints.remoteAddress;
        known.remotePort = Endpoints.remotePort;
        known.remoteKnown = true;
    }
}

void PairBook::lose(qsizetype BeforeEntry, const EntryOrigin& Origin, qint64 Bytes)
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

void PairBook::clearLost()
{
    lost_.clear();
    runStart_ = 0;
}
