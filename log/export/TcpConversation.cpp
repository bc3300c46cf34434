#include "TcpConversation.h"

#include "PcapngWriter.h"

#include <cstring>

namespace {

constexpr quint32 kUnknownClient = 0xC0000201; // 192.0.2.1
constexpr quint32 kUnknownServer = 0xC0000202; // 192.0.2.2
constexpr quint8 kWindowShift = 7;
constexpr int kIPv4Header = 20;
constexpr int kIPv6Header = 40;

// 2001:db8::1 and 2001:db8::2.
PairEndpoints::IPv6Bytes documentationIPv6(quint8 last)
{
    PairEndpoints::IPv6Bytes bytes{};
    bytes[0] = 0x20;
    bytes[1] = 0x01;
    bytes[2] = 0x0D;
    bytes[3] = 0xB8;
    bytes[15] = last;
    return bytes;
}

// ::ffff:a.b.c.d for an IPv4 address in host byte order.
PairEndpoints::IPv6Bytes mappedIPv6(quint32 address)
{
    PairEndpoints::IPv6Bytes bytes{};
    bytes[10] = 0xFF;
    bytes[11] = 0xFF;
    bytes[12] = quint8(address >> 24);
    bytes[13] = quint8(address >> 16);
    bytes[14] = quint8(address >> 8);
    bytes[15] = quint8(address);
    return bytes;
}

void put16(char* p, quint16 v)
{
    p[0] = char(v >> 8);
    p[1] = char(v);
}

void put32(char* p, quint32 v)
{
    put16(p, quint16(v >> 16));
    put16(p + 2, quint16(v));
}

// The one's complement sum of big-endian 16-bit words, carried later.
quint64 sumWords(const char* data, qsizetype size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    quint64 sum = 0;
    qsizetype i = 0;
    for (; i + 1 < size; i += 2)
        sum += quint64(p[i]) << 8 | p[i + 1];
    if (i < size)
        sum += quint64(p[i]) << 8;
    return sum;
}

quint16 fold(quint64 sum)
{
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

} // namespace

TcpConversation::TcpConversation(quint32 Pair, const PairEndpoints& Endpoints)
{
    client_.address = Endpoints.localKnown ? Endpoints.localAddress : kUnknownClient;
    client_.port = Endpoints.localKnown ? Endpoints.localPort : quint16(49152 + Pair % 16384);
    server_.address = Endpoints.remoteKnown ? Endpoints.remoteAddress : kUnknownServer;
    server_.port = Endpoints.remoteKnown ? Endpoints.remotePort : quint16(9);
    const bool localV6 = Endpoints.localKnown && Endpoints.localIPv6;
    const bool remoteV6 = Endpoints.remoteKnown && Endpoints.remoteIPv6;
    ipv6_ = localV6 || remoteV6;
    if (ipv6_) {
        // An end the relay did not learn takes the documentation address of the family.
        client_.address6 = localV6                ? Endpoints.localAddress6
                           : Endpoints.localKnown ? mappedIPv6(client_.address)
                                                  : documentationIPv6(1);
        server_.address6 = remoteV6                ? Endpoints.remoteAddress6
                           : Endpoints.remoteKnown ? mappedIPv6(server_.address)
                                                   : documentationIPv6(2);
    }
    client_.nextSeq = Pair * 0x9E3779B1u;
    server_.nextSeq = client_.nextSeq ^ 0x5BD1E995u;
    packet_.reserve(70000);
}

void TcpConversation::segment(Side& from, Side& to, quint8 flags, QByteArrayView payload,
                              qint64 timeUs, PcapngWriter& out)
{
    const bool syn = flags & kSyn;
    // A SYN announces window scaling: NOP, then kind 3, length 3, the shift.
    const int tcpLength = syn ? 24 : 20;
    const int ipLength = ipv6_ ? kIPv6Header : kIPv4Header;
    const qsizetype total = ipLength + tcpLength + payload.size();
    const quint32 segmentLength = quint32(tcpLength + payload.size());
    packet_.resize(total);
    char* ip = packet_.data();
    // The checksum covers a pseudo header of both addresses, the protocol and the TCP length.
    quint64 sum = 0;
    if (ipv6_) {
        ip[0] = 0x60; // version 6, no traffic class, no flow label
        ip[1] = 0;
        put16(ip + 2, 0);
        put16(ip + 4, quint16(segmentLength));
        ip[6] = 6; // TCP
        ip[7] = 64;
        std::memcpy(ip + 8, from.address6.data(), 16);
        std::memcpy(ip + 24, to.address6.data(), 16);
        sum = sumWords(ip + 8, 32) + (segmentLength >> 16) + (segmentLength & 0xFFFF) + 6;
    } else {
        ip[0] = 0x45;
        ip[1] = 0;
        put16(ip + 2, quint16(total));
        put16(ip + 4, ipId_++);
        put16(ip + 6, 0x4000); // don't fragment
        ip[8] = 64;
        ip[9] = 6; // TCP
        put16(ip + 10, 0);
        put32(ip + 12, from.address);
        put32(ip + 16, to.address);
        put16(ip + 10, fold(sumWords(ip, 20)));
        sum = sumWords(ip + 12, 8) + 6 + segmentLength;
    }

    char* tcp = ip + ipLength;
    put16(tcp, from.port);
    put16(tcp + 2, to.port);
    put32(tcp + 4, from.nextSeq);
    put32(tcp + 8, (flags & kAck) ? to.nextSeq : 0);
    tcp[12] = char((tcpLength / 4) << 4);
    tcp[13] = char(flags);
    put16(tcp + 14, 0xFFFF);
    put16(tcp + 16, 0);
    put16(tcp + 18, 0);
    if (syn) {
        tcp[20] = 1;
        tcp[21] = 3;
        tcp[22] = 3;
        tcp[23] = char(kWindowShift);
    }
    if (!payload.isEmpty())
        std::memcpy(tcp + tcpLength, payload.data(), size_t(payload.size()));
    sum += sumWords(tcp, segmentLength);
    put16(tcp + 16, fold(sum));

    out.writePacket(timeUs, QByteArrayView(packet_.constData(), total));
    from.nextSeq += quint32(payload.size()) + ((flags & (kSyn | kFin)) ? 1 : 0);
    if (flags & kAck) {
        to.unacked = 0;
        to.gap = false;
    }
}

void TcpConversation::acknowledge(Side& receiver, Side& sender, qint64 timeUs, PcapngWriter& out)
{
    segment(receiver, sender, kAck, {}, timeUs, out);
}

void TcpConversation::open(qint64 TimeUs, PcapngWriter& Out)
{
    if (opened_)
        return;
    opened_ = true;
    segment(client_, server_, kSyn, {}, TimeUs, Out);
    segment(server_, client_, kSyn | kAck, {}, TimeUs, Out);
    segment(client_, server_, kAck, {}, TimeUs, Out);
}

void TcpConversation::send(StreamDirection Way, QByteArrayView Data, qint64 TimeUs,
                           PcapngWriter& Out)
{
    if (closed_ || Data.isEmpty())
        return;
    open(TimeUs, Out);
    Side& from = Way == StreamDirection::Upstream ? client_ : server_;
    Side& to = Way == StreamDirection::Upstream ? server_ : client_;
    while (!Data.isEmpty()) {
        const qsizetype n = qMin(Data.size(), kMaxPayload);
        segment(from, to, kAck | kPsh, Data.first(n), TimeUs, Out);
        from.unacked += n;
        Data = Data.sliced(n);
        if (from.unacked >= kAckEvery)
            acknowledge(to, from, TimeUs, Out);
    }
    if (from.gap)
        acknowledge(to, from, TimeUs, Out);
}

void TcpConversation::skip(StreamDirection Way, qint64 Bytes)
{
    Side& from = Way == StreamDirection::Upstream ? client_ : server_;
    from.nextSeq += quint32(quint64(Bytes));
    from.gap = true;
}

void TcpConversation::close(qint64 TimeUs, PcapngWriter& Out)
{
    if (closed_)
        return;
    open(TimeUs, Out);
    closed_ = true;
    segment(client_, server_, kFin | kAck, {}, TimeUs, Out);
    segment(server_, client_, kFin | kAck, {}, TimeUs, Out);
    segment(client_, server_, kAck, {}, TimeUs, Out);
}
