#pragma once

#include "ReplacementFile.h"

#include <QString>

// The file a text log is written to while the program runs, opened at the start and named only
// once the start has succeeded.
//
// A regular file, or a name that does not exist yet, is written under a new name beside it (a
// ReplacementFile: Path followed by a dot and six random characters), created with O_EXCL and mode
// 0600, since the log shows the relayed traffic and no one else is to read it. publish() renames it
// to Path, so a start that fails leaves no file and an earlier file of that name as it was; a
// program that ends before publish() removes it. A name that is a symbolic link is replaced by the
// new file, never written through. Anything else that exists (a pipe, a terminal, a device such as
// /dev/stdout) is written in place, opened without blocking so that a pipe no program reads fails
// at once instead of holding the start; "-" is the standard output.
//
// Writing in place to a regular file was rejected: a start that fails would have emptied an
// earlier log, and a file created under its final name before the start is known to work would
// be left behind by a failed one.
class PendingFile
{
public:
    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    // Opens Path as above; false with error() when it cannot be written.
    bool open(const QString& Path);
    // Gives a new file its name; false with error() when the rename fails. Does nothing for a
    // file written in place.
    bool publish();

    int descriptor() const { return fd_; }
    // Whether writes may have to wait for a reader (a pipe, a terminal, a socket), which a
    // writer then waits for with poll() in bounded steps; false for a regular file or a device
    // that never waits.
    bool waitsForReader() const { return waitsForReader_; }
    QString path() const { return path_; }
    QString error() const { return error_; }

private:
    bool fail(const QString& why);

    QString path_;
    ReplacementFile replacement_; // pending until published; never when written in place
    int fd_ = -1;
    bool ownsDescriptor_ = false;
    bool waitsForReader_ = false;
    QString error_;
};
