#include "PcapngExport.h"

#include "LogStore.h"
#include "PairBook.h"
#include "PcapngStreams.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QIODevice>

namespace {

// The clock is read once every so many entries, or sooner after large ones.
constexpr int kEntriesPerClockRead = 64;
constexpr qint64 kBytesPerClockRead = qint64(1) << 20;

} // namespace

PcapngExport::PcapngExport(const LogStore& Store, const PairBook& Pairs, quint32 Pair)
    : store_(Store), pairs_(Pairs), pair_(Pair)
{
}

PcapngExport::~PcapngExport() = default;

bool PcapngExport::begin(QIODevice& Out)
{
    generation_ = store_.generation();
    entries_ = store_.entryCount();
    lostCount_ = pairs_.lost().size();
    streams_ = std::make_unique<PcapngStreams>(&Out, pairs_);
    if (!streams_->writeHeader()) {
        error_ = streams_->writer().errorString();
        return false;
    }
    return true;
}

void PcapngExport::applyLost(qsizetype upTo, qint64 timeUs)
{
    const auto& lost = pairs_.lost();
    while (nextLost_ < lostCount_ && lost[nextLost_].beforeEntry <= upTo) {
        if (pair_ == 0 || lost[nextLost_].origin.pair == pair_)
            streams_->lost(lost[nextLost_].origin, lost[nextLost_].bytes, timeUs);
        ++nextLost_;
    }
}

bool PcapngExport::step(QIODevice&, const QDeadlineTimer& Deadline)
{
    if (store_.generation() != generation_) {
        error_ = QCoreApplication::translate("LogFileJob",
                                             "The log was cleared while it was being exported.");
        return false;
    }
    int sinceClock = 0;
    qint64 bytesSinceClock = 0;
    while (next_ < entries_) {
        const EntryOrigin origin = store_.entryOrigin(next_);
        const qint64 timeUs = store_.entryTime(next_);
        applyLost(next_, timeUs);
        if (origin.pair != 0 && (pair_ == 0 || origin.pair == pair_)) {
            const QByteArrayView data =
                origin.carriesBytes() ? store_.entryData(next_) : QByteArrayView();
            streams_->entry(origin, timeUs, data);
            bytesSinceClock += data.size();
        }
        ++next_;
        if (streams_->writer().failed())
            break;
        if (++sinceClock >= kEntriesPerClockRead || bytesSinceClock >= kBytesPerClockRead) {
            sinceClock = 0;
            bytesSinceClock = 0;
            if (Deadline.hasExpired())
                break;
        }
    }
    if (next_ >= entries_ && !streams_->writer().failed()) {
        applyLost(entries_, entries_ > 0 ? store_.entryTime(entries_ - 1) : 0);
        streams_->flush();
        finished_ = !streams_->writer().failed();
    }
    if (streams_->writer().failed()) {
        error_ = streams_->writer().errorString();
        return false;
    }
    return true;
}

double PcapngExport::progress() const
{
    return entries_ > 0 ? double(next_) / double(entries_) : 1.0;
}
