#pragma once

#include "LogFileTask.h"

#include <memory>

class LogStore;
class PairBook;
class PcapngStreams;

// Exports the log as a pcapng capture: each pair's entries become one TCP conversation (see
// PcapngStreams and TcpConversation). The entries present when the export begins are written, with
// the stretches that the log lost among them, so the file is one consistent moment of the log.
// Pairs is the book kept beside the store: the pairs' endpoints and the lost stretches. Given a
// pair number, only that pair's conversation is written.
class PcapngExport : public LogFileTask
{
public:
    // Pair 0 exports every pair.
    PcapngExport(const LogStore& Store, const PairBook& Pairs, quint32 Pair = 0);
    ~PcapngExport() override;

    bool begin(QIODevice& Out) override;
    bool step(QIODevice& Out, const QDeadlineTimer& Deadline) override;
    bool done() const override { return finished_; }
    double progress() const override;
    QString error() const override { return error_; }

private:
    void applyLost(qsizetype upTo, qint64 timeUs);

    const LogStore& store_;
    const PairBook& pairs_;
    std::unique_ptr<PcapngStreams> streams_;
    quint32 pair_ = 0;
    quint64 generation_ = 0;
    qsizetype entries_ = 0;
    qsizetype next_ = 0;
    size_t lostCount_ = 0;
    size_t nextLost_ = 0;
    bool finished_ = false;
    QString error_;
};
