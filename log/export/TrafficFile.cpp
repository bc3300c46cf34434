#include "TrafficFile.h"

#include "SystemErrorText.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int errorNumber)
{
    return SystemErrorText::ofErrno(errorNumber);
}

// The names the system gives this process's own descriptors: links that the system makes and
// points at what the process was started with, which a user names to hand a capture to the
// program that reads its standard output.
bool isDescriptorName(const QString& path)
{
    static const QRegularExpression names(
        QStringLiteral("^(/dev/stdout|/dev/stderr|/dev/fd/[0-9]+|/proc/self/fd/[0-9]+)$"));
    return names.match(path).hasMatch();
}

} // namespace

TrafficFile::TrafficFile(const QString& Path) : path_(Path) {}

TrafficFile::~TrafficFile()
{
    discard();
}

bool TrafficFile::fail(const QString& why)
{
    error_ = why;
    return false;
}

bool TrafficFile::create(Placement How)
{
    discard();
    error_.clear();
    named_ = false;
    inPlace_ = false;
    const QByteArray name = QFile::encodeName(path_);
    if (name.isEmpty())
        return fail(QStringLiteral("the name is empty"));
    struct stat status = {};
    const bool exists = ::lstat(name.constData(), &status) == 0;
    const bool mayWriteInPlace = How == Placement::ReplaceOrInPlace;
    if (exists && S_ISLNK(status.st_mode)) {
        if (!mayWriteInPlace || !isDescriptorName(path_))
            return fail(QStringLiteral("it is a symbolic link, which a file that holds traffic "
                                       "never follows; name the file itself"));
        const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return fail(systemError(errno));
        fd_ = fd;
        inPlace_ = true;
        return true;
    }
    if (exists && S_ISDIR(status.st_mode))
        return fail(QStringLiteral("it is a folder"));
    if (exists && !S_ISREG(status.st_mode) && mayWriteInPlace) {
        const int fd = ::open(name.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return fail(errno == ELOOP ? QStringLiteral("it is a symbolic link")
                                       : systemError(errno));
        // The file checked is the file used: a regular file put there since would be written in
        // place with whatever mode it has.
        struct stat opened = {};
        if (::fstat(fd, &opened) != 0 || S_ISREG(opened.st_mode)) {
            ::close(fd);
            return fail(QStringLiteral("it was replaced while it was being opened"));
        }
        fd_ = fd;
        inPlace_ = true;
        return true;
    }
    // A regular file keeps its permission bits in its successor; anything else, or no file, gives
    // a file that only its owner may read.
    const mode_t mode = exists && S_ISREG(status.st_mode) ? (status.st_mode & 0777) : 0600;
    int error = 0;
    const int fd = replacement_.create(name, &error);
    if (fd < 0)
        return fail(systemError(error));
    fd_ = fd;
    // Failing this leaves the file narrower than its predecessor, never wider.
    if (mode != 0600)
        (void)::fchmod(fd, mode);
    return true;
}

bool TrafficFile::sync()
{
    if (fd_ < 0)
        return fail(QStringLiteral("the file is not open"));
    if (inPlace_ || ::fsync(fd_) == 0)
        return true;
    return fail(systemError(errno));
}

bool TrafficFile::takeName()
{
    if (inPlace_ || named_)
        return true;
    if (!replacement_.pending())
        return fail(QStringLiteral("the file was not made"));
    int error = 0;
    if (!replacement_.takeName(&error))
        return fail(systemError(error));
    named_ = true;
    return true;
}

bool TrafficFile::close()
{
    if (fd_ < 0)
        return true;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR)
        return fail(systemError(errno));
    return true;
}

void TrafficFile::discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    replacement_.remove();
}
