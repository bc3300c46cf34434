#pragma once

#include <QByteArray>

// The new file that is to replace a name: made beside it under a temporary name, given the name
// only when its owner says so, and removed when it never is.
//
// Design. The file is made with mkostemp, so with O_CREAT | O_EXCL and mode 0600 whatever the
// umask allows, under the name followed by a dot and six random characters: in the same folder,
// so that the rename that gives it the name is atomic and never copies, and never over a file
// that exists. Until then the name keeps whatever it held, so a start or a save that fails loses
// nothing; the rename replaces whatever is at the name by then, a symbolic link included, and
// never writes through it. The descriptor is the owner's, which decides when to close it and
// whether to widen the mode; this class keeps only the names. The rejected alternative, a file
// made under its final name and truncated, would empty an earlier file before the new one is
// known to work and leave a partial one behind when it does not.
class ReplacementFile
{
public:
    ReplacementFile() = default;
    // A file that has not taken its name is removed.
    ~ReplacementFile() { remove(); }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Makes the file beside Name; its descriptor, or -1 with the system's error number in *Error.
    int create(const QByteArray& Name, int* Error);
    // Whether a file was made that has not taken its name yet.
    bool pending() const { return !temporary_.isEmpty(); }
    // Gives the file its name, replacing what is there; false with the system's error number in
    // *Error, and the file then stays pending.
    bool takeName(int* Error);
    // Removes a file that has not taken its name; nothing pending afterwards.
    void remove();

private:
    QByteArray name_;
    QByteArray temporary_; // empty when nothing is pending
};
