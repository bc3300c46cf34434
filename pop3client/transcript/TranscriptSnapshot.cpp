#include "TranscriptSnapshot.h"

namespace {

// How many bytes of work pass between two looks at the progress callback: often enough that a
// Cancel is taken within a few milliseconds, rarely enough to cost nothing.
constexpr qint64 kProgressEvery = qint64(1) << 20;

class ProgressTicks
{
public:
    explicit ProgressTicks(const TranscriptSnapshot::Progress& progress) : progress_(progress) {}

    // Adds Bytes; false once the callback has said to stop.
    bool advance(qint64 bytes)
    {
        done_ += bytes;
        if (!progress_ || done_ < next_)
            return true;
        next_ = done_ + kProgressEvery;
        return progress_(done_);
    }

private:
    const TranscriptSnapshot::Progress& progress_;
    qint64 done_ = 0;
    qint64 next_ = 0;
};

} // namespace

qint64 TranscriptSnapshot::byteCount() const
{
    qint64 typed = 0;
    for (const QByteArray& run : typed_)
        typed += run.size();
    return bytes_.size().value + typed;
}

QByteArrayView TranscriptSnapshot::blockBytes(const TranscriptStore::Block& block,
                                              QByteArray& scratch) const
{
    if (block.flags & TranscriptStore::Typed)
        return typed_[size_t(block.byteStart)];
    return bytes_.view(ByteOffset(block.byteStart), block.byteLength, scratch);
}

TranscriptSnapshot::Outcome TranscriptSnapshot::writeUtf8(QIODevice& device,
                                                          const Progress& progress) const
{
    constexpr qsizetype kFlushAt = 1 << 20;
    ProgressTicks ticks(progress);
    QByteArray scratch;
    QByteArray pending;
    for (const TranscriptStore::Block& block : blocks_) {
        const QByteArrayView bytes = blockBytes(block, scratch);
        const TextCharset set = (block.flags & TranscriptStore::Own) ? TextCharset::Utf8 : charset_;
        TranscriptStore::scanBlockLines(
            bytes, block.flags,
            [&](QByteArrayView line, qsizetype start, qsizetype length, bool endsLine) {
                appendShownUtf8(pending, set, line.sliced(start, length));
                if (endsLine)
                    pending += '\n';
            });
        if (pending.size() >= kFlushAt) {
            if (device.write(pending) != pending.size())
                return Outcome::WriteFailed;
            pending.clear();
        }
        if (!ticks.advance(bytes.size()))
            return Outcome::Stopped;
    }
    return device.write(pending) == pending.size() ? Outcome::Done : Outcome::WriteFailed;
}

TranscriptSnapshot::Outcome TranscriptSnapshot::measure(TextCharset charset, qint64 fromByte,
                                                        TranscriptStore::CharsetMeasure* into,
                                                        const Progress& progress) const
{
    into->charset = charset;
    into->columns = columns_;
    ProgressTicks ticks(progress);
    QByteArray scratch;
    for (const TranscriptStore::Block& block : blocks_) {
        if ((block.flags & TranscriptStore::Typed) || block.byteStart < fromByte)
            continue;
        const QByteArrayView bytes = blockBytes(block, scratch);
        const TextCharset set = (block.flags & TranscriptStore::Own) ? TextCharset::Utf8 : charset;
        TranscriptStore::BlockSummary summary;
        summary.byteStart = block.byteStart;
        summary.byteLength = block.byteLength;
        summary.flags = quint8(block.flags & TranscriptStore::kLineFlags);
        TranscriptStore::scanBlockLines(
            bytes, block.flags,
            [&](QByteArrayView line, qsizetype start, qsizetype length, bool endsLine) {
                const qint64 cells = shownCells(set, line.sliced(start, length));
                summary.cells += cells + (endsLine ? 1 : 0);
                if (summary.lines == 0) {
                    summary.firstCells = cells;
                    summary.firstEnds = endsLine;
                } else {
                    summary.laterRows += TranscriptStore::rowsOf(cells, columns_);
                }
                summary.lastCells = cells;
                summary.lastEnds = endsLine;
                ++summary.lines;
            });
        into->blocks.push_back(summary);
        if (!ticks.advance(bytes.size()))
            return Outcome::Stopped;
    }
    return Outcome::Done;
}
