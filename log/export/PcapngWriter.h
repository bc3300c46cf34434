#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QIODevice;

// Writes a capture file in the pcapng format: one section, one interface whose packets are raw IP
// datagrams (IPv4 or IPv6, told apart by their first byte) with microsecond timestamps, then one
// enhanced packet block per packet.
//
// Design. Blocks are assembled in a buffer of the writer's own and handed to the device in large
// writes, since a capture of a busy log has hundreds of thousands of small packets; flush()
// hands on what is gathered, so a live capture can be read by a packet analyser while it grows.
// The section's length is left unspecified, as the format allows, so that the header never has
// to be rewritten and a file cut short by a crash is still readable up to its last whole block.
// The rejected alternative, the older pcap format, has no section header to say that the file
// is still growing and no room for later additions (comments, names of interfaces).
class PcapngWriter
{
public:
    explicit PcapngWriter(QIODevice* Out);
    ~PcapngWriter();
    PcapngWriter(const PcapngWriter&) = delete;
    PcapngWriter& operator=(const PcapngWriter&) = delete;

    // The section header and the interface description; once, first.
    bool writeHeader();
    // One IP datagram seen at TimeUs, microseconds since the epoch.
    bool writePacket(qint64 TimeUs, QByteArrayView Packet);
    // Hands what is gathered to the device.
    bool flush();
    // Whether a write to the device has failed, and why.
    bool failed() const { return failed_; }
    QString errorString() const { return error_; }

private:
    static constexpr qsizetype kBufferBytes = qsizetype(1) << 20;

    void put32(quint32 value);
    void put16(quint16 value);

    QIODevice* out_;
    QByteArray buffer_;
    bool failed_ = false;
    QString error_;
};
