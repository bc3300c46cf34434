#pragma once

#include <functional>

// Waits that run the event loop without keeping a core busy. The relay runs on this thread, so it
// goes on handling its sockets while the test waits; the peers run on the driver's thread and must
// not be starved of the processor, least of all on a two-core machine, and the CPU time that the
// relay uses must be measurable.

// Runs the event loop until Done returns true (checked every few milliseconds) or TimeoutMs has
// passed; returns Done's last value.
bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs);
// Runs the event loop for Ms milliseconds.
void IdleFor(int Ms);
