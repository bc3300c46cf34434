#pragma once

#include "EntryOrigin.h"
#include "PcapngWriter.h"
#include "TcpConversation.h"

#include <QByteArrayView>

#include <unordered_map>

class PairBook;

// Turns log entries, in the order they were added, into the TCP conversations of their pairs in
// one capture file: a pair's conversation opens at its first entry, carries the bytes of the
// entries that went either way, leaves room for the bytes that were not logged, and closes at the
// pair's last entry. Entries of no pair are not written.
//
// Only the conversations of pairs still open are kept, so memory follows the number of live pairs,
// not the length of the log.
class PcapngStreams
{
public:
    PcapngStreams(QIODevice* Out, const PairBook& Pairs);

    bool writeHeader() { return writer_.writeHeader(); }
    void entry(const EntryOrigin& Origin, qint64 TimeUs, QByteArrayView Data);
    // Bytes of Origin's stream that passed and were not logged; an End origin ends the pair.
    void lost(const EntryOrigin& Origin, qint64 Bytes, qint64 TimeUs);
    bool flush() { return writer_.flush(); }
    const PcapngWriter& writer() const { return writer_; }

private:
    TcpConversation& conversation(quint32 pair, qint64 timeUs);

    PcapngWriter writer_;
    const PairBook& pairs_;
    std::unordered_map<quint32, TcpConversation> open_;
};
