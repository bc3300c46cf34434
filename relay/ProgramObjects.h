#pragma once

class TLog;
class TMain;
class TWSocketServer;

// The program-wide objects of Trafficlens. The start-up creates Main (whose FormCreate creates
// WSocketServer) and then Log; the end destroys Log, then Main. Handlers reach one another through
// these references rather than through parent chains, because the log and the listener are
// separate windows and objects that must meet only at these few points.
extern TMain* Main;
extern TLog* Log;
extern TWSocketServer* WSocketServer;

// True from the moment the program has been told to terminate. Connection pairs destroyed from
// then on write no "Connection Closed" entry: the log is already gone or about to go.
extern bool ApplicationTerminating;
