#pragma once

#include <QString>

struct ssl_st;

// The check of the peer's certificate: what it is checked against, and what the check found. The
// chain to a trusted authority is checked by the library during the handshake; the host is added
// here, per connection, since one context serves connections to many hosts.
namespace TlsVerification {

// Makes the connection check the certificate against host, given as the resolver takes it (no
// blanks around it, no brackets around an IPv6 literal). An address literal is matched against
// the certificate's addresses and never sent for SNI, which only carries names; a name goes out
// for SNI in its ASCII form and is matched against the certificate's names, a wildcard standing
// for a whole label only. Throws a TlsError when the host cannot be used.
void expectHost(ssl_st* connection, const QString& host);

// What the check of a connection's certificate found, during a failed handshake or after one
// that went through.
struct Result
{
    long code = 0;  // the library's verify code; 0 when the certificate passed
    QString reason; // the library's text for the code ("hostname mismatch", ...)

    bool passed() const;
};
Result resultOf(const ssl_st* connection);

} // namespace TlsVerification
