#pragma once

#include <QByteArrayView>

// Tells from the first bytes of a stream whether it begins a TLS handshake: a record header of
// type handshake (22) with version 3.1 to 3.4 and a length from 1 to 16,384, followed by the
// handshake type of a ClientHello (1). Five header bytes and the type byte decide it, so a
// stream that has sent fewer and agrees so far needs more bytes; any byte that disagrees
// decides "not one" at once, however short the stream.
//
// It looks at no more than the first six bytes and allocates nothing, so that a relay may call
// it on every chunk of a pair that has not yet upgraded. Parsing the whole ClientHello (its
// length, its extensions) was rejected: the first record may end inside the message, a relay
// hands the bytes on to the TLS library anyway, and the library is the one to refuse a malformed
// hello with its own alert.
namespace ClientHelloDetection {

enum class Verdict
{
    ClientHello,
    NotClientHello,
    NeedMoreBytes,
};

// The bytes a verdict other than NeedMoreBytes rests on; later bytes never change it.
inline constexpr qsizetype kDecidingBytes = 6;

Verdict classify(QByteArrayView streamStart) noexcept;

} // namespace ClientHelloDetection
