#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

// The permission bits of a file as the system keeps them, for the tests of files that hold
// secrets; the link itself when Path is a symbolic link, and 0 when there is nothing there.
inline mode_t modeOf(const QString& Path)
{
    struct stat status = {};
    if (lstat(QFile::encodeName(Path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}
