#pragma once

#include <QtGlobal>

// A port on 127.0.0.1 that nothing listens on at the moment of the call: bound, read back and
// released again, for a server that the test starts right away.
quint16 freeLoopbackPort();

// A port on 127.0.0.1 that nothing listens on, for a connection that must be refused: bound, and
// left bound without a listener until the process ends, so that no other program can start
// listening on it in the meantime.
quint16 refusingLoopbackPort();
