#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QtGlobal>

class StopSignal;

// The few operating-system calls that the blocking client socket needs, kept behind one small
// interface so that a port to another system replaces BlockingSocketApi_posix.cpp and nothing
// else. Every wait is bounded by a time-out or a deadline and wakes early when the given stop
// signal is raised (it then throws SocketError::stopped()); every failure of a system call throws
// a SocketError that names the call. The handles are non-blocking underneath: the blocking
// behaviour that the client relies on comes from the bounded waits, which is what lets every
// wait have a limit and a way out.
namespace BlockingSocketApi {

using Handle = qintptr;
inline constexpr Handle InvalidHandle = -1;

enum class Readiness
{
    Ready,
    TimedOut
};

// One address of a host with its port, in the system's own form, with a text for messages
// ("127.0.0.1:110", "[::1]:110").
struct Address
{
    QByteArray socketAddress;
    QString text;
};

// The host text as the resolver needs it: blanks around it removed, and the brackets of an IPv6
// literal ("[::1]") taken off.
QString hostForLookup(const QString& host);

// Every IPv4 and IPv6 address of the host, in the system's order of preference, for the port.
// Literals are converted at once; a name is looked up on a helper thread so that the wait stays
// within the deadline and can be stopped (the helper finishes on its own and is then dropped).
// Throws SocketError::unresolved when the name has no address.
QList<Address> resolve(const QString& host, quint16 port, const QDeadlineTimer& deadline,
                       const StopSignal* stop);

// Tries the addresses in turn until one accepts. Each attempt gets an equal share of what is left
// of the deadline, so a first address that never answers cannot use up the time of the others.
// Returns the connected handle, or throws the failure of the attempts (the call is "connect").
Handle connectToAny(const QList<Address>& addresses, const QDeadlineTimer& deadline,
                    const StopSignal* stop);

// Waits until the handle is readable (data, end of stream or a pending error) or writable. A
// negative time-out counts as 0; a deadline may be forever.
Readiness waitReadable(Handle handle, int timeoutMs, const StopSignal* stop);
Readiness waitWritable(Handle handle, int timeoutMs, const StopSignal* stop);
Readiness waitReadable(Handle handle, const QDeadlineTimer& deadline, const StopSignal* stop);
Readiness waitWritable(Handle handle, const QDeadlineTimer& deadline, const StopSignal* stop);

// Returns the number of bytes received (at least 1), 0 at the end of the stream, or -1 when no byte
// is there yet.
qint64 receiveSome(Handle handle, char* buffer, qint64 capacity);

// Returns the number of bytes handed to the system (at least 1), or -1 when its send buffer is
// full.
qint64 sendSome(Handle handle, const char* data, qint64 size);

void closeHandle(Handle handle);

// Whether the connected handle's other end is a loopback address (127.0.0.0/8, ::1, or an IPv4
// loopback address mapped into IPv6); false when that cannot be told.
bool peerIsLoopback(Handle handle);

// A pair of descriptors whose read end turns readable when the write end is raised; the wake
// channel of a StopSignal.
struct WakeChannel
{
    Handle readEnd = InvalidHandle;
    Handle writeEnd = InvalidHandle;
};
WakeChannel openWakeChannel();
void raiseWake(const WakeChannel& channel) noexcept;
void clearWake(const WakeChannel& channel);
void closeWakeChannel(WakeChannel& channel);

// The system's error numbers for the layer's own failures on a handle that is no longer
// connected, for a wait that ran out of time, and for a wait that was stopped.
int notConnectedCode();
int timedOutCode();
int cancelledCode();

} // namespace BlockingSocketApi
