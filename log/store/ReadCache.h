#pragma once

#include <QtGlobal>

#include <memory>
#include <vector>

class SpillStream;

// The few pages of the data file that the view is reading now.
//
// Design. Painting a screen reads a few dozen short pieces of data (a row of text, 16 bytes of a
// dump line), and consecutive screens read the same ones again; a pread per piece would cost a
// system call each. The cache keeps kPages pages of kPageBytes, least recently used out first, so
// its memory is fixed. Only whole pages below the stream's end are kept: the last, growing page
// comes from the stream's staging buffers, which are in memory anyway. The rejected alternative,
// mapping the file and letting the kernel cache it, makes every touched page count as resident
// memory of the process for as long as it stays mapped.
class ReadCache
{
public:
    static constexpr qint64 kPageBytes = qint64(64) << 10;
    static constexpr int kPages = 64;

    // Reads Size bytes from Offset of Stream into Out; false when the file could not be read,
    // and Out is then filled with zeros. End is the end of the stream published to the reader:
    // the whole pages below it never change.
    bool read(const SpillStream& Stream, qint64 End, qint64 Offset, char* Out, qint64 Size) const;
    // Starts reading the pages of the range that the cache does not hold (see
    // SpillStream::willNeed).
    void prefetch(const SpillStream& Stream, qint64 End, qint64 Offset, qint64 Size) const;
    void clear();

private:
    bool holds(qint64 number) const;
    struct Page
    {
        qint64 number = -1;
        quint64 used = 0;
    };
    const char* page(const SpillStream& stream, qint64 number) const;

    mutable std::vector<Page> pages_;
    mutable std::unique_ptr<char[]> memory_;
    mutable quint64 tick_ = 0;
    mutable int last_ = 0;
};
