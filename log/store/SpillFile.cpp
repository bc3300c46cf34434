#include "SpillFile.h"

#include <QByteArray>
#include <QDir>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Magic numbers of the file systems that keep their files in memory.
constexpr long kTmpfsMagic = 0x01021994;
constexpr long kRamfsMagic = 0x858458f6;

void ignoreFileSizeSignal()
{
    // A write beyond the process's file size limit raises SIGXFSZ, which ends the process unless
    // it is handled; ignored, the write fails with EFBIG instead, which the log can report. The
    // disposition is only changed while nobody has set one of their own.
    struct sigaction current = {};
    if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        std::signal(SIGXFSZ, SIG_IGN);
}

QString defaultCacheFolder()
{
    const QByteArray cache = qgetenv("XDG_CACHE_HOME");
    if (!cache.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(cache)))
        return QString::fromLocal8Bit(cache);
    return QDir::homePath() + QStringLiteral("/.cache");
}

} // namespace

bool IsMemoryFileSystem(const QString& Path)
{
    struct statfs info = {};
    if (statfs(QFile::encodeName(Path).constData(), &info) != 0)
        return false;
    return long(info.f_type) == kTmpfsMagic || long(info.f_type) == kRamfsMagic;
}

SpillFolder ChooseSpillFolder(const QString& Configured)
{
    QString path = Configured;
    if (path.isEmpty()) {
        const QByteArray tmp = qgetenv("TMPDIR");
        path = tmp.isEmpty() ? defaultCacheFolder() : QString::fromLocal8Bit(tmp);
    }
    // The cache folder may not exist yet on a fresh account.
    QDir().mkpath(path);
    return SpillFolder{path, IsMemoryFileSystem(path)};
}

SpillFile::~SpillFile()
{
    close();
}

int SpillFile::open(const QString& Folder)
{
    close();
    ignoreFileSizeSignal();
    const QByteArray folder = QFile::encodeName(Folder);
    int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without nameless files: make a named one and unlink it at once.
        QByteArray name = folder + "/trafficlens-log-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.constData());
    }
    if (fd < 0)
        return errno;
    fd_ = fd;
    return 0;
}

void SpillFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

int SpillFile::writeAt(qint64 Offset, const char* Bytes, qint64 Size) const
{
    while (Size > 0) {
        const ssize_t n = ::pwrite(fd_, Bytes, size_t(Size), off_t(Offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        Bytes += n;
        Offset += n;
        Size -= n;
    }
    return 0;
}

int SpillFile::readAt(qint64 Offset, char* Out, qint64 Size) const
{
    while (Size > 0) {
        const ssize_t n = ::pread(fd_, Out, size_t(Size), off_t(Offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        Out += n;
        Offset += n;
        Size -= n;
    }
    return 0;
}

void SpillFile::truncate() const
{
    if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) {
        // The space then returns when the descriptor closes, a moment later.
    }
}

void SpillFile::finishWriteback(qint64 Offset, qint64 Size) const
{
    ::sync_file_range(fd_, off_t(Offset), off_t(Size),
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                          SYNC_FILE_RANGE_WAIT_AFTER);
    ::posix_fadvise(fd_, off_t(Offset), off_t(Size), POSIX_FADV_DONTNEED);
}

void SpillFile::willNeed(qint64 Offset, qint64 Size) const
{
    ::posix_fadvise(fd_, off_t(Offset), off_t(Size), POSIX_FADV_WILLNEED);
}

void SpillFile::dropCache() const
{
    if (fd_ >= 0) {
        ::fdatasync(fd_);
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
    }
}

void SpillFile::diskSpace(qint64* Free, qint64* Total) const
{
    struct statfs info = {};
    if (fd_ < 0 || ::fstatfs(fd_, &info) != 0) {
        *Free = -1;
        *Total = -1;
        return;
    }
    const qint64 unit = info.f_frsize ? qint64(info.f_frsize) : qint64(info.f_bsize);
    *Free = qint64(info.f_bavail) * unit;
    *Total = qint64(info.f_blocks) * unit;
}
