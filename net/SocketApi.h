#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QString>
#include <QtGlobal>

#include <optional>

// The operating system's socket calls, and nothing else, behind one small interface. The socket
// layer above it works only with descriptors, byte counts and error numbers, so a port to another
// system replaces SocketApi_posix.cpp alone. Every call is made on non-blocking descriptors;
// "would block" is reported as an ordinary error number that isWouldBlock() recognises.
namespace SocketApi {

constexpr int kInvalidDescriptor = -1;

// An IPv4 address in network byte order, as the system stores it.
using IPv4 = quint32;

// The outcome of a call that returns a count or a descriptor: Value < 0 means failure and Error
// holds the system error number then.
struct Result
{
    qint64 Value = -1;
    int Error = 0;
    bool ok() const { return Value >= 0; }
};

// A non-blocking, close-on-exec stream socket of the address family of IPv4 or of IPv6.
Result createTcpSocket(bool IPv6 = false);
void closeSocket(int fd);

int setReuseAddress(int fd);
// An IPv6 socket that takes IPv6 only, so that it never shares a port with an IPv4 socket of the
// same listener, and never reports IPv4 peers as mapped addresses.
int setIPv6Only(int fd);
int setNoDelay(int fd);
int setKeepAlive(int fd);
// On with time-out 0 makes close() send a reset and drop unsent bytes; off restores the system's
// graceful close.
int setLingerReset(int fd, bool on);

// Addresses are numeric, IPv4 or IPv6 (an IPv6 one with its scope, the interface of a link-local
// address, as a name or a number); the socket must be of the address's family.
int bindTo(int fd, const QHostAddress& address, quint16 port);
int listenOn(int fd, int backlog);
// The longest queue of pending connections that the system allows (SOMAXCONN); the system may
// lower it further to its configured maximum.
int maxListenQueue();
// Accepts one pending connection as a non-blocking, close-on-exec descriptor and gives the
// peer's address (an IPv4-mapped IPv6 address as the IPv4 address it stands for).
Result acceptConnection(int fd, QHostAddress* peer);
// Returns 0 on immediate success, an error number otherwise; isInProgress() marks a connect that
// goes on in the background.
int connectTo(int fd, const QHostAddress& address, quint16 port);
// The pending error of a descriptor (the outcome of a background connect).
int pendingError(int fd);
// The local port a descriptor is bound to, 0 when unknown.
quint16 localPort(int fd);
// The address and port of a connected descriptor's peer (an IPv4-mapped address as IPv4); false
// when the descriptor is not connected.
bool peerEndpoint(int fd, QHostAddress* address, quint16* port);

// Value 0 is the end of the stream.
Result receive(int fd, char* buffer, qint64 size);
// Never raises a signal for a connection the peer has closed.
Result send(int fd, const char* data, qint64 size);
// Sends the parts in order with one system call, as far as the system takes them now; Value is
// the count of bytes taken from the front. Never raises a signal either.
Result sendParts(int fd, const QByteArrayView* parts, int count);
// The most parts that one sendParts call passes on.
constexpr int kMaxSendParts = 1024;
int shutdownSend(int fd);
int shutdownReceive(int fd);

// What the system knows of a connection's delivery: the bytes its peer's TCP has acknowledged
// so far (on an outgoing connection the connect's SYN may count as one), and whether the
// connection has been closed under us, by a reset or a failure. Known is false where the system
// keeps no such count; Closed is then false too.
struct Delivery
{
    bool Known = false;
    qint64 Acknowledged = 0;
    bool Closed = false;
};
Delivery delivery(int fd);

// The port of a TCP service in the system's services database.
std::optional<quint16> serviceTcpPort(const QByteArray& name);
// Parses a dotted-decimal IPv4 address; nothing else is accepted.
std::optional<IPv4> parseIPv4(const QString& text);
// Parses a numeric IPv4 or IPv6 address, the latter with or without brackets and with an
// optional scope after "%" (fe80::1%eth0); an IPv4-mapped IPv6 address is given as its IPv4
// address. Names and anything else give nothing.
std::optional<QHostAddress> parseNumericAddress(const QString& text);
// An IPv4-mapped IPv6 address as the IPv4 address it stands for; any other address unchanged.
QHostAddress unmapped(const QHostAddress& address);

// The system's description of an error number.
QString errorText(int error);
bool isWouldBlock(int error);
bool isInProgress(int error);
bool isInterrupted(int error);
// The peer reset the connection, or a send found it reset (the "broken pipe" of a connection
// whose peer had ended its stream first).
bool isConnectionReset(int error);
// The error number of a connection reset by the peer.
int connectionResetError();
// Accept failed because the process or the system is out of descriptors or memory; the pending
// connection stays queued and accepting may succeed later.
bool isOutOfResources(int error);
// The error number for an invalid argument, used in messages about bad settings.
int invalidArgumentError();
// The error number of a connect that ran out of time.
int timedOutError();
// The system has no sockets of the address family at all (IPv6 switched off).
bool isFamilyUnavailable(int error);
// The address asked for is not one of this machine's (a bind to ::1 where IPv6 has no loopback).
bool isAddressUnavailable(int error);

} // namespace SocketApi
