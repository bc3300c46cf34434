#pragma once

#include <QString>
#include <QtGlobal>

// Where the log's spill files go and what limits they live under.
struct SpillSettings
{
    // The folder for the spill files; empty means the default: TMPDIR when it is set, otherwise
    // XDG_CACHE_HOME, otherwise ~/.cache.
    QString directory;
    // The log stops before its files would leave less than ReserveBytes or ReservePercent of the
    // disk free, whichever is more, so that it never fills the disk for other programs.
    qint64 reserveBytes = qint64(1) << 30;
    int reservePercent = 5;
    // An upper bound on the bytes of all spill files together; -1 for none. Lets tests run into a
    // full disk without filling one.
    qint64 maxBytes = -1;
    // An upper bound on the staging memory the log may allocate; -1 for none. Lets tests make an
    // allocation fail where it would fail for real.
    qint64 maxStagingBytes = -1;
};

// The folder the default settings choose, and whether it is on a memory file system.
struct SpillFolder
{
    QString path;
    bool inMemory = false;
};
SpillFolder ChooseSpillFolder(const QString& Configured);

// Whether Path lies on a file system that keeps its files in memory (tmpfs, ramfs).
bool IsMemoryFileSystem(const QString& Path);

// One append-only spill file: opened without a name (O_TMPFILE) or unlinked right after it was
// created, so that it can never be left behind, even after a crash, and its space returns when
// the descriptor closes. Writes and reads are positional, so a writer thread and the GUI thread
// can share the descriptor without a common file position.
class SpillFile
{
public:
    SpillFile() = default;
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Opens a new, nameless file in Folder; returns 0 or an errno value.
    int open(const QString& Folder);
    bool isOpen() const { return fd_ >= 0; }
    void close();

    // Writes all Size bytes at Offset; returns 0 or an errno value (EFBIG, ENOSPC, EIO, ...).
    int writeAt(qint64 Offset, const char* Bytes, qint64 Size) const;
    // Reads exactly Size bytes at Offset; returns 0 or an errno value.
    int readAt(qint64 Offset, char* Out, qint64 Size) const;
    // Waits until the range is on the disk, then drops its pages from the page cache.
    void finishWriteback(qint64 Offset, qint64 Size) const;
    // Gives the file's disk space back at once (the descriptor stays open).
    void truncate() const;
    // Asks the kernel to start reading the range into the page cache, without waiting.
    void willNeed(qint64 Offset, qint64 Size) const;
    // Drops the file's cached pages from memory; for benchmarks of cold reads.
    void dropCache() const;

    // The bytes free for unprivileged users on the file's disk and the disk's size, or -1.
    void diskSpace(qint64* Free, qint64* Total) const;

private:
    int fd_ = -1;
};
