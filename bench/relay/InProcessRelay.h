#pragma once

// The relay as the program runs it, inside a benchmark's own process: the main window and the log
// window created in the program's order, the boxes filled and Listen pressed, on the offscreen
// platform. A benchmark that drives the window (Find, Save, a resize) or reads the store after a
// run needs the objects in its own process; one that measures the program as shipped starts it
// as a child instead (bench_rows). Only one exists at a time, since the program's objects are
// the program-wide ones of ProgramObjects.
//
// The relay runs on as many threads of its own as the program would start with (one per CPU of
// the affinity mask, at most 8); TRAFFICLENS_THREADS sets the count instead, 0 keeping the relay on
// the GUI thread.

#include <QtGlobal>

#include <functional>

namespace bench {

// The relay threads a relay of this process gets: TRAFFICLENS_THREADS, or the program's default.
// A value outside 0 to 64 ends the process with status 2, as a bad --threads ends the program.
int relayThreadCount();

// Runs the GUI event loop until Done returns true or TimeoutMs has passed; false on the time-out.
bool runLoopUntil(const std::function<bool()>& done, int timeoutMs);

class InProcessRelay
{
public:
    // Listens on LocalPort (0: a free one, tried up to 20 times) and relays to
    // 127.0.0.1:RemotePort.
    explicit InProcessRelay(quint16 remotePort, bool hexMode = false, bool lineMode = false,
                            quint16 localPort = 0);
    ~InProcessRelay();
    InProcessRelay(const InProcessRelay&) = delete;
    InProcessRelay& operator=(const InProcessRelay&) = delete;

    bool listening() const;
    // Runs the event loop until no pair is left, at most 30 s.
    bool waitIdle() const;
    quint16 port = 0;
};

} // namespace bench
