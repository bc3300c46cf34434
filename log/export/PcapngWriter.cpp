#include "PcapngWriter.h"

#include <QIODevice>

#include <cstring>

namespace {

constexpr quint32 kSectionHeaderBlock = 0x0A0D0D0A;
constexpr quint32 kInterfaceDescriptionBlock = 1;
constexpr quint32 kEnhancedPacketBlock = 6;
constexpr quint32 kByteOrderMagic = 0x1A2B3C4D;
// Raw IP: every packet starts with its IPv4 or IPv6 header, no link-layer header before it.
constexpr quint16 kLinkTypeRaw = 101;

} // namespace

PcapngWriter::PcapngWriter(QIODevice* Out) : out_(Out)
{
    buffer_.reserve(kBufferBytes + 70000);
}

PcapngWriter::~PcapngWriter() = default;

void PcapngWriter::put32(quint32 value)
{
    // Blocks are written in the machine's byte order, which the section header's magic number
    // tells readers.
    buffer_.append(reinterpret_cast<const char*>(&value), 4);
}

void PcapngWriter::put16(quint16 value)
{
    buffer_.append(reinterpret_cast<const char*>(&value), 2);
}

bool PcapngWriter::writeHeader()
{
    put32(kSectionHeaderBlock);
    put32(28);
    put32(kByteOrderMagic);
    put16(1);          // major version
    put16(0);          // minor version
    put32(0xFFFFFFFF); // section length unknown (64 bits of ones)
    put32(0xFFFFFFFF);
    put32(28);

    put32(kInterfaceDescriptionBlock);
    put32(20);
    put16(kLinkTypeRaw);
    put16(0);
    put32(0); // no snapshot length limit
    put32(20);
    return flush();
}

bool PcapngWriter::writePacket(qint64 TimeUs, QByteArrayView Packet)
{
    if (failed_)
        return false;
    const quint32 length = quint32(Packet.size());
    const quint32 padded = (length + 3) & ~quint32(3);
    const quint32 total = 32 + padded;
    put32(kEnhancedPacketBlock);
    put32(total);
    put32(0); // interface 0
    const quint64 time = quint64(TimeUs);
    put32(quint32(time >> 32));
    put32(quint32(time));
    put32(length);
    put32(length);
    buffer_.append(Packet.data(), Packet.size());
    buffer_.append(qsizetype(padded - length), '\0');
    put32(total);
    if (buffer_.size() >= kBufferBytes)
        return flush();
    return true;
}

bool PcapngWriter::flush()
{
    if (failed_)
        return false;
    const char* data = buffer_.constData();
    qint64 left = buffer_.size();
    while (left > 0) {
        const qint64 written = out_->write(data, left);
        if (written <= 0) {
            failed_ = true;
            error_ = out_->errorString();
            return false;
        }
        data += written;
        left -= written;
    }
    buffer_.resize(0);
    return true;
}
