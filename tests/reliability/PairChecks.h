#pragma once

#include "PairTracker.h"
#include "PeerDriver.h"

#include <QStringList>

#include <vector>

// The checks that every run of whole pairs shares: both directions of every pair arrived intact
// and in full, nothing was reset, and each pair's "From" entries hold exactly what its peers
// sent. Logs holds the tracker's pairs of this run, in the order the pairs were opened.
struct PairCheckResult
{
    int failures = 0;
    QStringList first;
    QString text() const;
};

PairCheckResult CheckWholePairs(const std::vector<PairScript>& Plan,
                                const std::vector<PairOutcome>& Outcomes,
                                const std::vector<const PairTracker::PairLog*>& Logs,
                                bool DistinctSources);

// The tracker's pairs from index From on.
std::vector<const PairTracker::PairLog*> PairLogsFrom(const PairTracker& Tracker, size_t From);

// The address that pair Index connects from when the driver gives each pair its own.
QString SourceAddress(int Index);

// Whether Received holds the first bytes of the stream of Seed.
bool IsStreamPrefix(uint64_t Seed, const PeerOutcome& Receiver);
