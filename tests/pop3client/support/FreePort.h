#pragma once

#include <QtGlobal>

// A port on 127.0.0.1 that nothing listens on at the moment of the call: bound, read back and
// released again. Good enough for a connection that is meant to be refused, or for a server that
// the test starts right away.
quint16 freeLoopbackPort();
