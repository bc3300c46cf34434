#pragma once

#include <QByteArray>
#include <QtGlobal>

// The few operating-system calls that the blocking client socket needs, kept behind one small
// interface so that a port to another system replaces BlockingSocketApi_posix.cpp and nothing
// else. Every wait takes a time-out in milliseconds; every failure of a system call throws a
// SocketError that names the call. The handles are non-blocking underneath: the blocking
// behaviour that the client relies on comes from the bounded waits, which is what lets every
// wait have a limit.
namespace BlockingSocketApi {

using Handle = qintptr;
inline constexpr Handle InvalidHandle = -1;

enum class Readiness
{
    Ready,
    TimedOut
};

// Resolves the host to IPv4 addresses and connects to the first one that accepts, waiting at most
// timeoutMs for each attempt. Returns the connected handle or throws.
Handle connectTo(const QByteArray& host, quint16 port, int timeoutMs);

// Waits until the handle is readable (data, end of stream or a pending error) or writable.
Readiness waitReadable(Handle handle, int timeoutMs);
Readiness waitWritable(Handle handle, int timeoutMs);

// Returns the number of bytes received (at least 1), 0 at the end of the stream, or -1 when no byte
// is there yet.
qint64 receiveSome(Handle handle, char* buffer, qint64 capacity);

// Returns the number of bytes handed to the system (at least 1), or -1 when its send buffer is
// full.
qint64 sendSome(Handle handle, const char* data, qint64 size);

void closeHandle(Handle handle);

// The system's error numbers for the layer's own failures on a handle that is no longer
// connected, and for a wait that ran out of time.
int notConnectedCode();
int timedOutCode();

} // namespace BlockingSocketApi
