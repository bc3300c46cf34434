#pragma once

#include <QString>

struct ssl_st;

// One line on a connection whose handshake is done, for a transcript or a log:
// "TLSv1.3, TLS_AES_256_GCM_SHA384, subject CN=localhost". The subject is the certificate's, in
// the RFC 2253 form with names in any script kept as they are ("(empty)" for an empty subject, "no
// certificate" when the peer sent none); when a certificate that failed the check was accepted,
// ", certificate not verified: <the check's reason>" follows.
namespace TlsSummary {

QString of(const ssl_st* connection);

} // namespace TlsSummary
