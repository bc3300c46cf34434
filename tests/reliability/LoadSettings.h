#pragma once

#include <QtGlobal>

// How big the reliability runs are. The defaults are the full load; RELIABILITY_PAIRS and
// RELIABILITY_MAX_MIB in the environment shrink it for slow builds (the thread sanitizer's), and
// RELIABILITY_SHORT_CONNECTIONS sets the length of the sequence of short connections.
namespace LoadSettings {

int pairs();
qint64 maxStreamBytes();
int shortConnections();
// The relay's threads: 4 unless RELIABILITY_RELAY_THREADS says otherwise (0 keeps the relay on the
// window's thread).
int relayThreads();
// How many times slower than a plain build this build runs (the sanitizers').
int slowdown();
// A bound for waits that scale with the load: generous on a loaded two-core machine and under a
// sanitizer.
int waitMs(int Base);

} // namespace LoadSettings
