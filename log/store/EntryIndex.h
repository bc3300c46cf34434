#pragma once

#include "EntryKind.h"
#include "EntryOrigin.h"
#include "SpillStream.h"
#include "TColor.h"

#include <QtGlobal>

#include <array>
#include <functional>
#include <memory>

#include "SegmentedVector.h"

// One entry as the index keeps it, 32 bytes, the same in memory and in the index file.
//
// The third word packs the data size with the display flags and the entry's origin: the size in
// bits 0-31 (an entry holds less than 4 GiB; the relay's chunks are at most a few MiB), the low
// 16 bits of the pair number in bits 32-47, the hex and separator flags in 48 and 49, the
// encoding of the entry in 50-52, the direction in 53-54 and the high 9 bits of the pair number
// in 55-63. The data offset keeps its whole word, since readers add to it directly.
//
// The last four bytes hold the number of the entry's heading in bits 0-28 (a heading pool gives
// out at most 2^29 numbers) and the entry's kind in bit 29; bits 30 and 31 are free. The kind
// went there because the third word has no bit left and the other fields are whole values that
// readers use as they stand (an offset, a time, a colour given by the source); a field of its own
// would have made the record 40 bytes, and an index block no longer a power of two.
struct EntryRecord
{
    static constexpr int kSizeBits = 32;
    static constexpr quint64 kSizeMask = (quint64(1) << kSizeBits) - 1;
    static constexpr qint64 kMaxDataSize = qint64(kSizeMask);
    static constexpr quint64 kHexFlag = quint64(1) << 48;
    static constexpr quint64 kSeparatorFlag = quint64(1) << 49;
    // The number of the character set the entry's bytes are shown in (LogEncoding), 0 for the
    // default, so that records written before it existed read as Windows-1252.
    static constexpr int kEncodingShift = 50;
    static constexpr quint64 kEncodingMask = quint64(7) << kEncodingShift;
    static constexpr int kPairLowShift = 32;
    static constexpr int kPairHighShift = 55;
    static constexpr int kDirectionShift = 53;
    static constexpr int kPairBits = 25;
    static constexpr quint32 kPairMask = (quint32(1) << kPairBits) - 1;
    static constexpr int kHeadingBits = 29;
    static constexpr quint32 kHeadingMask = (quint32(1) << kHeadingBits) - 1;
    static constexpr quint32 kNoticeFlag = quint32(1) << kHeadingBits;

    qint64 dataOffset = 0; // where the data begins in the data file
    qint64 timeUs = 0;     // the moment of the entry, microseconds since the epoch
    quint64 sizeFlags = 0; // data size, display flags and origin, see above
    TColor color = 0;
    quint32 headingKind = 0; // the number of its title line's heading and its kind, see above

    qint64 dataSize() const { return qint64(sizeFlags & kSizeMask); }
    bool hexMode() const { return sizeFlags & kHexFlag; }
    bool separator() const { return sizeFlags & kSeparatorFlag; }
    unsigned encoding() const { return unsigned((sizeFlags & kEncodingMask) >> kEncodingShift); }
    quint32 heading() const { return headingKind & kHeadingMask; }
    EntryKind kind() const
    {
        return headingKind & kNoticeFlag ? EntryKind::Notice : EntryKind::Traffic;
    }
    void setHeading(quint32 Heading, EntryKind Kind)
    {
        headingKind = (Heading & kHeadingMask) | (Kind == EntryKind::Notice ? kNoticeFlag : 0);
    }

    EntryOrigin origin() const
    {
        const quint32 pair = quint32((sizeFlags >> kPairLowShift) & 0xFFFF) |
                             (quint32(sizeFlags >> kPairHighShift) << 16);
        return {pair, StreamDirection((sizeFlags >> kDirectionShift) & 3)};
    }
    // The bits of Origin for sizeFlags; a pair number is taken modulo 2^kPairBits.
    static quint64 originBits(const EntryOrigin& Origin)
    {
        const quint64 pair = Origin.pair & kPairMask;
        return ((pair & 0xFFFF) << kPairLowShift) | ((pair >> 16) << kPairHighShift) |
               (quint64(Origin.direction) << kDirectionShift);
    }
};
static_assert(sizeof(EntryRecord) == 32, "an index block is a whole number of records");
static_assert(EntryRecord::kPairMask == kMaxPairNumber, "a record holds every pair number");

// A record with the position of its entry's first line and first character in the text.
struct IndexedEntry
{
    EntryRecord record;
    qint64 firstLine = 0;
    qint64 firstChar = 0;
};

// The records of all entries, in blocks of kBlockEntries, kept in an index file of their own,
// with only a small summary per block in memory.
//
// Design. A log of short lines has tens of millions of entries, and even a compact record per
// entry in memory (32 bytes per 76-byte line) would outgrow any memory bound. So the records are
// spilled like the data: each record is appended to a SpillStream of its own as the entry comes,
// and memory keeps, per block, the line and character number of its first entry (16 bytes per
// 128 entries), written when the block's first record comes. A line or a character position is
// found by a binary search over these summaries and one within the block; the positions of the
// other entries of a block follow from their records, and are worked out once when the block is
// read back. Recently used blocks stay decoded in a small cache, so a screen of the view costs one
// read of its block at most. The rejected alternative, delta-compressing the records in memory,
// shrinks them about eightfold but still grows without bound; the spilled form costs a read per
// cold block instead, which the page cache makes cheap, and the records not yet written are read
// from the stream's staging buffers. Records keep a fixed size, so block B always starts at
// B * kBlockBytes.
//
// Threads. One thread appends (push), one other reads, below a count of entries the appender
// has published to it (setVisible); the reader takes no lock. The block summaries live in a
// SegmentedVector, whose elements and directory never move, and the records are read through the
// stream, which keeps the buffers the reader copies from (see SpillStream), so the block being
// filled is no copy of its own that an appender could overwrite under the reader.
class EntryIndex
{
public:
    static constexpr int kBlockEntries = 128;
    static constexpr qint64 kBlockBytes = kBlockEntries * qint64(sizeof(EntryRecord));
    // The line and character count of the entry a record describes.
    using Measure = std::function<void(const EntryRecord&, qint64* Lines, qint64* Chars)>;

    explicit EntryIndex(Measure MeasureEntry);

    SpillStream& stream() { return stream_; }
    const SpillStream& stream() const { return stream_; }

    // The appending side: the number of records, and a new one whose entry starts at FirstLine
    // and FirstChar. False when the index file cannot take it (stream().appendFailure() says
    // why); nothing has changed then. Throws std::bad_alloc only, with the same consequence.
    qsizetype size() const { return size_; }
    bool push(const EntryRecord& Record, qint64 FirstLine, qint64 FirstChar);

    // The reading side: the records below Count are published to it; everything below reads
    // only those.
    void setVisible(qsizetype Count);
    qsizetype visible() const { return visible_; }
    IndexedEntry at(qsizetype I) const;
    // The entry that holds line Line (or character Offset); the value must lie within the text.
    qsizetype entryOfLine(qint64 Line) const;
    qsizetype entryOfChar(qint64 Offset) const;
    // The visible entries of block B and their number; valid until the next call on the index.
    const IndexedEntry* block(qsizetype B, int* Count) const;
    qsizetype blockCount() const { return (visible_ + kBlockEntries - 1) / kBlockEntries; }
    // The first line and character of block B, 0 <= B < blockCount(), without reading it.
    qint64 blockFirstLine(qsizetype B) const { return heads_[B].firstLine; }
    qint64 blockFirstChar(qsizetype B) const { return heads_[B].firstChar; }
    // Whether a block could not be read back from the index file since the last clear.
    bool readFailed() const { return readFailed_; }
    // Forgets the decoded blocks, so that the next reads come from the index file.
    void dropCache() { cache_.reset(); }
    // The appending side's clear; the reader must have let go of everything first (resetReader).
    void clear();
    // The reading side's clear: nothing is visible, nothing decoded.
    void resetReader();

private:
    struct Head
    {
        qint64 firstLine = 0;
        qint64 firstChar = 0;
    };
    struct Decoded
    {
        qsizetype block = -1;
        int count = 0;
        quint64 used = 0;
        std::array<IndexedEntry, kBlockEntries> entries;
    };
    using RawBlock = std::array<EntryRecord, kBlockEntries>;

    const Decoded& decoded(qsizetype b) const;
    qsizetype find(qint64 value, qint64 Head::*headKey, qint64 IndexedEntry::*entryKey) const;

    Measure measure_;
    SpillStream stream_;
    SegmentedVector<Head, 10> heads_; // one per block begun
    qsizetype size_ = 0;
    qsizetype visible_ = 0;
    static constexpr int kCacheBlocks = 64;
    mutable std::unique_ptr<std::array<Decoded, kCacheBlocks>> cache_;
    mutable quint64 tick_ = 0;
    mutable int lastSlot_ = 0;
    mutable bool readFailed_ = false;
};
