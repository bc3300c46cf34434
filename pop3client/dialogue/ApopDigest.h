#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// APOP: the server's greeting carries a timestamp in angle brackets, unique to the connection, and
// the client proves that it knows the password by sending the MD5 of the timestamp followed by the
// password, in lower-case hex, instead of the password itself.
namespace ApopDigest {

// The timestamp with its brackets, or nothing when the greeting's first line has none. It must
// look like a message id ("<" ... "@" ... ">") without blanks, as servers make it.
std::optional<QByteArray> timestampOf(QByteArrayView greeting);

QByteArray digest(QByteArrayView timestamp, QByteArrayView password);

} // namespace ApopDigest
