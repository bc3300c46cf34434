#include "PcapngStreams.h"

#include "PairBook.h"

PcapngStreams::PcapngStreams(QIODevice* Out, const PairBook& Pairs) : writer_(Out), pairs_(Pairs) {}

TcpConversation& PcapngStreams::conversation(quint32 pair, qint64 timeUs)
{
    auto it = open_.find(pair);
    if (it == open_.end())
        it = open_.emplace(pair, TcpConversation(pair, pairs_.endpoints(pair))).first;
    it->second.open(timeUs, writer_);
    return it->second;
}

void PcapngStreams::entry(const EntryOrigin& Origin, qint64 TimeUs, QByteArrayView Data)
{
    if (Origin.pair == 0)
        return;
    TcpConversation& c = conversation(Origin.pair, TimeUs);
    if (Origin.carriesBytes()) {
        c.send(Origin.direction, Data, TimeUs, writer_);
    } else if (Origin.direction == StreamDirection::End) {
        c.close(TimeUs, writer_);
        open_.erase(Origin.pair);
    }
}

void PcapngStreams::lost(const EntryOrigin& Origin, qint64 Bytes, qint64 TimeUs)
{
    if (Origin.pair == 0)
        return;
    TcpConversation& c = conversation(Origin.pair, TimeUs);
    if (Origin.carriesBytes()) {
        c.skip(Origin.direction, Bytes);
    } else if (Origin.direction == StreamDirection::End) {
        c.close(TimeUs, writer_);
        open_.erase(Origin.pair);
    }
}
