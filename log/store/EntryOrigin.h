#pragma once

#include <QtGlobal>

#include <array>

// Which way an entry's bytes went, for entries of a connection pair.
enum class StreamDirection : quint8
{
    None = 0,       // an entry of the pair that carries no stream bytes (opened, an error)
    Upstream = 1,   // from the local peer to the remote one
    Downstream = 2, // from the remote peer to the local one
    End = 3,        // the pair's last entry: both of its connections are gone
};

// The largest pair number an entry can carry. A source that numbers its pairs counts from 1 and
// starts again at 1 after this one.
inline constexpr quint32 kMaxPairNumber = (quint32(1) << 25) - 1;

// The connection pair an entry belongs to and the way its bytes went. Pair 0 is no pair: the
// log's own notices and entries added by callers that know of no pairs.
struct EntryOrigin
{
    quint32 pair = 0;
    StreamDirection direction = StreamDirection::None;

    bool carriesBytes() const
    {
        return pair != 0 &&
               (direction == StreamDirection::Upstream || direction == StreamDirection::Downstream);
    }
    friend bool operator==(const EntryOrigin&, const EntryOrigin&) = default;
};

// The addresses of a pair's two far ends: the local peer that connected to the relay and the
// remote peer the relay connected to. An IPv4 address is kept in host byte order; an IPv6 one as
// its 16 bytes in network order, with its flag set (the IPv4 field is then unused). An
// IPv4-mapped IPv6 peer is kept as IPv4. A side the relay never learnt stays unknown.
struct PairEndpoints
{
    using IPv6Bytes = std::array<quint8, 16>;

    quint32 localAddress = 0;
    quint16 localPort = 0;
    bool localKnown = false;
    quint32 remoteAddress = 0;
    quint16 remotePort = 0;
    bool remoteKnown = false;
    bool ended = false; // the pair's last entry has been added
    // The stream bytes of the pair handed to the log so far, each way, kept or not.
    qint64 upstreamBytes = 0;
    qint64 downstreamBytes = 0;
    IPv6Bytes localAddress6{};
    bool localIPv6 = false;
    IPv6Bytes remoteAddress6{};
    bool remoteIPv6 = false;
};
