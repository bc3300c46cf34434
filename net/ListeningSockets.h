#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// The listening sockets of one Listen: one per local address of the listener's Addr text, all on
// the same port.
//
// Addr holds one numeric address or several separated by blanks or commas: "0.0.0.0" all IPv4
// addresses, "::" all IPv6 ones, "0.0.0.0 ::1" all IPv4 addresses and the IPv6 loopback. Every
// IPv6 socket takes IPv6 only, so that an IPv4 socket and an IPv6 socket of the same listener
// never compete for one port, and no peer ever shows as an IPv4-mapped address. One socket per
// address was chosen over one dual-stack socket on "::", which would open every IPv6 address
// whenever IPv4 is wanted on all of them.
//
// With several addresses, an IPv6 one that the system cannot have (no IPv6 at all, or ::1 where
// IPv6 has no loopback) is left out as long as another one opens, so that a machine without IPv6
// still listens on IPv4; every other failure fails the whole Listen, with the address named. A port
// of 0 is chosen by the system for the first socket and taken by the others; when a later one
// finds it taken, the set is opened again on another port.
namespace ListeningSockets {

inline constexpr int kMaxAddresses = 4;

// The addresses of an Addr text; empty text means all IPv4 addresses. Nothing when a part is not
// a numeric address or there are more than kMaxAddresses.
std::optional<QList<QHostAddress>> parse(const QString& Addr);

// Opens, binds and listens; throws ESocketException as TWSocketServer::Listen describes. The
// descriptors are in the order of the addresses.
std::vector<int> open(const QString& Addr, const QString& Port);

} // namespace ListeningSockets
