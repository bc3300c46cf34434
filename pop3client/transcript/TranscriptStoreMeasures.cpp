// The parts of TranscriptStore that meet its snapshots: making one, laying the blocks out from
// the sums a snapshot made in another set, and the Save through a snapshot. Kept apart from the
// appending and the row lookups, which do not need them.

#include "TranscriptStore.h"

#include "TranscriptSnapshot.h"

TranscriptSnapshot TranscriptStore::snapshot() const
{
    TranscriptSnapshot copy;
    copy.bytes_ = bytes_;
    copy.blocks_.assign(blocks_.begin(), blocks_.end());
    copy.typed_ = typed_;
    copy.charset_ = charset_;
    copy.columns_ = columns_;
    return copy;
}

TranscriptStore::Extent TranscriptStore::extentOf(const BlockSummary& summary, qint64 lead) const
{
    // As measure() adds up the lines, with the lead known now: it matters only to the first line,
    // and to where the last one stops when it is the first as well.
    if (summary.lines == 0)
        return Extent{summary.cells, 0, lead};
    Extent extent;
    extent.cells = summary.cells;
    extent.rows = lineRows(lead, summary.firstCells) + summary.laterRows;
    if (summary.lines == 1)
        extent.end = summary.firstEnds ? 0 : leadAfter(lead, summary.firstCells);
    else
        extent.end = summary.lastEnds ? 0 : leadAfter(0, summary.lastCells);
    return extent;
}

namespace {

// Walks Summaries (in the order of their first bytes) beside the blocks, which keep that order
// apart from the typed runs, and finds the one that still fits a block.
class SummaryFinder
{
public:
    explicit SummaryFinder(const std::vector<TranscriptStore::BlockSummary>& summaries)
        : summaries_(summaries)
    {
    }
    const TranscriptStore::BlockSummary* find(qint64 byteStart, quint32 byteLength, quint8 flags)
    {
        while (next_ < summaries_.size() && summaries_[next_].byteStart < byteStart)
            ++next_;
        if (next_ == summaries_.size())
            return nullptr;
        const TranscriptStore::BlockSummary& summary = summaries_[next_];
        if (summary.byteStart != byteStart || summary.byteLength != byteLength ||
            summary.flags != flags)
            return nullptr;
        return &summary;
    }

private:
    const std::vector<TranscriptStore::BlockSummary>& summaries_;
    size_t next_ = 0;
};

} // namespace

qint64 TranscriptStore::unmeasuredBytes(const CharsetMeasure& measure) const
{
    SummaryFinder finder(measure.blocks);
    qint64 bytes = 0;
    for (const Block& block : blocks_) {
        if (block.flags & Typed)
            continue;
        if (!finder.find(block.byteStart, block.byteLength, quint8(block.flags & kLineFlags)))
            bytes += block.byteLength;
    }
    return bytes;
}

void TranscriptStore::applyCharset(const CharsetMeasure& measure)
{
    if (measure.columns != columns_) {
        setCharset(measure.charset);
        return;
    }
    charset_ = measure.charset;
    ++version_;
    SummaryFinder finder(measure.blocks);
    qint64 cell = 0;
    qint64 row = 0;
    qint64 lead = 0;
    for (size_t i = 0; i < blocks_.size(); ++i) {
        Block& block = blocks_[i];
        block.lead = (block.flags & NewRow) ? 0 : quint32(lead);
        const BlockSummary* summary =
            (block.flags & Typed)
                ? nullptr
                : finder.find(block.byteStart, block.byteLength, quint8(block.flags & kLineFlags));
        const Extent extent = summary ? extentOf(*summary, block.lead) : this->measure(block);
        lead = extent.end;
        block.firstCell = cell;
        block.firstRow = row;
        cell += extent.cells;
        row += extent.rows;
        if (i + 1 == blocks_.size())
            lastExtent_ = extent;
    }
}

bool TranscriptStore::writeUtf8(QIODevice& device) const
{
    return snapshot().writeUtf8(device) == TranscriptSnapshot::Outcome::Done;
}
