#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The hashes and keyed hashes that the login methods need, on the crypto library: MD5 for APOP
// and CRAM-MD5, SHA-256, HMAC and PBKDF2 for SCRAM-SHA-256. Each returns the raw digest; hex()
// gives the lower-case text that APOP and CRAM-MD5 send. Each throws std::runtime_error when the
// library cannot compute the digest (a library built without MD5, say), so that a login never goes
// out with an empty or partial one.
namespace CryptoDigest {

QByteArray md5(QByteArrayView data);
QByteArray sha256(QByteArrayView data);
QByteArray hmacMd5(QByteArrayView key, QByteArrayView data);
QByteArray hmacSha256(QByteArrayView key, QByteArrayView data);
QByteArray pbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int iterations);
// Bytes from the system's random source, for a SCRAM nonce.
QByteArray randomBytes(int count);

QByteArray hex(QByteArrayView digest);

} // namespace CryptoDigest
