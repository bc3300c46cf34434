#pragma once

#include <functional>

// Turns SIGTERM and SIGINT into a call of Handler on the thread of the event loop, so that the
// program ends the way closing its main window ends it, with every window and file closed in
// order. The signal handler only writes one byte into a pipe, the one thing that is safe there;
// the event loop watches the pipe's other end. Returns false when the pipe or the handlers could
// not be set up.
bool HandleTerminationSignals(std::function<void()> Handler);
