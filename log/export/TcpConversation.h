#pragma once

#include "EntryOrigin.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

class PcapngWriter;

// One connection pair written out as a synthetic, well-formed TCP conversation: the local peer is
// the client and the remote peer the server, whatever the relay did in between, so a packet
// analyser shows the two streams that passed through the relay end to end. The packets are IPv6
// when either end is an IPv6 address (an IPv4 end then appears as its IPv4-mapped address, since
// one conversation has one family), IPv4 otherwise.
//
// Design. Each way keeps its next sequence number and the bytes it has sent since the other way
// last acknowledged them; the conversation opens with the three-way handshake at its first
// entry, carries every stretch of bytes as segments of at most kMaxPayload bytes that also
// acknowledge the other way, acknowledges a way's bytes every kAckEvery bytes with a pure ACK,
// and closes with a FIN from each side. Bytes that passed but were not logged only advance the
// sequence numbers; the receiver's next acknowledgement covers them, which is what makes an
// analyser report them as missing bytes instead of waiting for them. Endpoints the relay did not
// learn are taken from the documentation networks 192.0.2.0/24 and 2001:db8::/32, with the
// client's port derived from
// the pair number; the initial sequence numbers differ per pair, so that a reused port still starts
// a new stream. Window scaling is announced so that the advertised window is never the limit of
// what is in flight. The rejected alternative, one segment per entry without acknowledgements,
// is shorter but makes analysers flag every segment as unacknowledged or beyond the window.
class TcpConversation
{
public:
    // 65,535 less the IPv4 and TCP headers; within IPv6's payload length too, which leaves out its
    // own header.
    static constexpr qsizetype kMaxPayload = 65495;
    static constexpr qint64 kAckEvery = qint64(1) << 20;

    TcpConversation(quint32 Pair, const PairEndpoints& Endpoints);

    bool opened() const { return opened_; }
    bool closed() const { return closed_; }
    // The handshake, at the first entry of the pair.
    void open(qint64 TimeUs, PcapngWriter& Out);
    // Bytes that went Way (Upstream: client to server).
    void send(StreamDirection Way, QByteArrayView Data, qint64 TimeUs, PcapngWriter& Out);
    // Bytes that went Way and were not logged.
    void skip(StreamDirection Way, qint64 Bytes);
    // The closing segments.
    void close(qint64 TimeUs, PcapngWriter& Out);

private:
    struct Side
    {
        quint32 address = 0;
        PairEndpoints::IPv6Bytes address6{}; // in an IPv6 conversation
        quint16 port = 0;
        quint32 nextSeq = 0;
        qint64 unacked = 0;
        bool gap = false; // bytes were skipped since the last acknowledgement
    };
    enum Flags : quint8
    {
        kFin = 0x01,
        kSyn = 0x02,
        kPsh = 0x08,
        kAck = 0x10,
    };

    void segment(Side& from, Side& to, quint8 flags, QByteArrayView payload, qint64 timeUs,
                 PcapngWriter& out);
    void acknowledge(Side& receiver, Side& sender, qint64 timeUs, PcapngWriter& out);

    Side client_;
    Side server_;
    bool ipv6_ = false;
    quint16 ipId_ = 0;
    bool opened_ = false;
    bool closed_ = false;
    QByteArray packet_;
};
