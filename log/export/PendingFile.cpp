#include "PendingFile.h"

#include "SystemErrorText.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return SystemErrorText::ofErrno(error);
}

bool descriptorWaits(int fd)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        return false;
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || (S_ISCHR(st.st_mode) && ::isatty(fd));
}

} // namespace

PendingFile::~PendingFile()
{
    // The file is closed first; a new one that was never published goes with replacement_.
    if (ownsDescriptor_ && fd_ >= 0)
        ::close(fd_);
}

bool PendingFile::fail(const QString& why)
{
    error_ = QStringLiteral("The log file %1 cannot be written: %2").arg(path_, why);
    return false;
}

bool PendingFile::open(const QString& Path)
{
    path_ = Path;
    if (Path == QLatin1String("-")) {
        path_ = QStringLiteral("(standard output)");
        if (::fcntl(STDOUT_FILENO, F_GETFL) < 0)
            return fail(QStringLiteral("the standard output is closed"));
        fd_ = STDOUT_FILENO;
        waitsForReader_ = descriptorWaits(fd_);
        return true;
    }
    const QByteArray name = QFile::encodeName(Path);
    struct stat st = {};
    if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode))
            return fail(QStringLiteral("it is a folder"));
        const int fd = ::open(name.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ENXIO)
                return fail(QStringLiteral("no program reads the pipe"));
            return fail(systemError(errno));
        }
        fd_ = fd;
        ownsDescriptor_ = true;
        waitsForReader_ = descriptorWaits(fd_);
        return true;
    }
    int error = 0;
    const int fd = replacement_.create(name, &error);
    if (fd < 0)
        return fail(systemError(error));
    fd_ = fd;
    ownsDescriptor_ = true;
    return true;
}

bool PendingFile::publish()
{
    if (!replacement_.pending())
        return fd_ >= 0;
    int error = 0;
    if (!replacement_.takeName(&error))
        return fail(systemError(error));
    return true;
}
