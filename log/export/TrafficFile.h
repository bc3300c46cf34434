#pragma once

#include "ReplacementFile.h"

#include <QString>

// A file that holds relayed traffic (a saved log, an export, a live capture), which with TLS is the
// decrypted plaintext, passwords and cookies included. It is written under a new name beside its
// own and takes that name only when its owner says so, so that a save that fails or a capture that
// cannot start leaves an earlier file as it was.
//
// Design. The new file (a ReplacementFile) is made with O_CREAT | O_EXCL and mode 0600 from its
// first moment, so that no other user can open it while it is being filled; replacing a file of
// that name gives the new one the old file's permission bits (without set-id bits), so that a mode
// the user chose is kept and never widened. A symbolic link at the name is refused before anything
// is written: a link planted in a shared folder would otherwise send the traffic to a file that
// someone else may read. The rename that gives the name replaces whatever is there by then, a link
// included, and never writes through it. Devices and pipes (a capture read by a packet analyser as
// it grows) are written in place when the caller allows it; such a name is opened with O_NOFOLLOW,
// except the system's own names for this process's descriptors (/dev/stdout, /dev/fd/N, ...), which
// are links by nature.
//
// QSaveFile was rejected: it makes a new file with the mode the umask
// allows (0644 as a rule), it follows a symbolic link at the name and writes to the link's target,
// and its temporary file cannot be given its name while it stays open for the capture.
class TrafficFile
{
public:
    enum class Placement
    {
        // Always a new file that replaces the name (Save, Export).
        Replace,
        // A new file for a regular file or a free name, a device or a pipe written in place (the
        // live capture).
        ReplaceOrInPlace,
    };

    explicit TrafficFile(const QString& Path);
    // A file that has not taken its name is removed.
    ~TrafficFile();
    TrafficFile(const TrafficFile&) = delete;
    TrafficFile& operator=(const TrafficFile&) = delete;

    // Makes the new file (or opens the device); false with error() on failure, and then nothing
    // has been written anywhere.
    bool create(Placement How);
    // The open descriptor, or -1; it stays owned by this object.
    int handle() const { return fd_; }
    // Whether the file is written in place, so that takeName() has nothing to do.
    bool inPlace() const { return inPlace_; }
    // Asks the system to put what was written on the disk (nothing for a device).
    bool sync();
    // Gives the new file its name, replacing what was there; the descriptor stays open.
    bool takeName();
    // Closes the descriptor; false with error() when the close reported a failed write.
    bool close();
    // Closes and removes a file that has not taken its name.
    void discard();

    QString path() const { return path_; }
    // Why the last call failed, in words that follow "PATH cannot be written: ".
    QString error() const { return error_; }

private:
    bool fail(const QString& why);

    QString path_;
    ReplacementFile replacement_; // pending from create() until takeName() or discard()
    int fd_ = -1;
    bool inPlace_ = false;
    bool named_ = false;
    QString error_;
};
