#pragma once

#include <atomic>

class TLog;
class TMain;
class TWSocketServer;

// The program-wide objects of Trafficlens. The start-up creates Main (whose FormCreate creates
// WSocketServer and the relay's threads) and then Log; the end stops the relay's threads (which
// destroys every pair on its own thread), then destroys Log, then Main, so that the log outlives
// everything that writes to it. Handlers reach one another through
// these references rather than through parent chains, because the log and the listener are
// separate windows and objects that must meet only at these few points.
extern TMain* Main;
extern TLog* Log;
extern TWSocketServer* WSocketServer;

// Ends the program's objects in the order above: the terminating flag is raised (so that the pairs
// still alive write no entry), the relay is stopped and its threads joined, then Log goes, then
// Main. The program and the benchmarks that build the same objects all end them here, so that the
// order lives in one place. The flag stays raised; whoever builds the objects again lowers it.
void DestroyProgramObjects();

// True from the moment the program has been told to terminate. Connection pairs destroyed from
// then on write no "Connection Closed" entry: the log is about to go. Read on the relay's threads.
extern std::atomic<bool> ApplicationTerminating;
