#pragma once

#include "TextCharset.h"
#include "TranscriptBytes.h"
#include "TranscriptStore.h"

#include <QByteArray>
#include <QIODevice>

#include <functional>
#include <vector>

// The transcript as it was at one moment, to be read on another thread while the window goes on
// with the store: the bytes shared with it (TranscriptBytes never changes what it has written),
// a copy of the block index and of the typed runs, the set and the columns. Making one copies
// the index, about 1 % of the text, which is quick at any size the transcript can reach.
//
// Both readings report how many bytes they have gone through to a callback, which also decides
// whether to go on; the work stops between two blocks when it says no.
class TranscriptSnapshot
{
public:
    // Told the bytes gone through so far; returns false to stop.
    using Progress = std::function<bool(qint64 bytesDone)>;

    enum class Outcome
    {
        Done,
        Stopped,
        WriteFailed
    };

    // All the bytes the snapshot reads: the server's, the program's and the typed runs'.
    qint64 byteCount() const;
    TextCharset charset() const { return charset_; }

    // Writes the whole text as shown, in UTF-8, as the store's writeUtf8 does.
    Outcome writeUtf8(QIODevice& device, const Progress& progress = {}) const;

    // Sums up, in Charset, every block that is not a typed run, skipping those that begin before
    // FromByte (summed up already by an earlier measure).
    Outcome measure(TextCharset charset, qint64 fromByte, TranscriptStore::CharsetMeasure* into,
                    const Progress& progress = {}) const;

private:
    friend class TranscriptStore;

    QByteArrayView blockBytes(const TranscriptStore::Block& block, QByteArray& scratch) const;

    TranscriptBytes bytes_;
    std::vector<TranscriptStore::Block> blocks_;
    std::vector<QByteArray> typed_;
    TextCharset charset_ = TextCharset::Utf8;
    qint64 columns_ = 80;
};
