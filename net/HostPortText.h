#pragma once

#include <QString>

#include <optional>

// A remote host and port as the user writes them: "host:port", "192.0.2.7:port",
// "[2001:db8::1]:port",
// "[fe80::1%eth0]:port"; without a port also "host", "2001:db8::1", "fe80::1%eth0" and
// "[2001:db8::1]". An IPv6 address followed by a port needs its brackets, since its own colons
// would leave the port ambiguous.
struct HostPortText
{
    QString Host; // without brackets
    QString Port; // empty when the text has none

    // Nothing when the text is not of these forms (Error then says why): an empty host, a
    // bracket left open, something other than an IPv6 address in brackets, text after the
    // closing bracket that is not ":port", or, with PortRequired, no port.
    static std::optional<HostPortText> split(const QString& Text, bool PortRequired,
                                             QString* Error = nullptr);
};
