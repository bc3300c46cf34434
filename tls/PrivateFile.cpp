#include "PrivateFile.h"

#include "SystemErrorText.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFile {

QString refusal(int descriptor)
{
    struct stat status = {};
    if (fstat(descriptor, &status) != 0)
        return SystemErrorText::ofErrno(errno);
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("it is not a regular file");
    if (status.st_uid != geteuid())
        return QStringLiteral("it is owned by another user (uid %1)").arg(status.st_uid);
    if (status.st_mode & (S_IRWXG | S_IRWXO))
        return QStringLiteral("it is readable or writable by its group or others (mode %1); "
                              "allow only its owner (chmod 600)")
            .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return QString();
}

QString openFailure(int errorNumber)
{
    if (errorNumber == ELOOP)
        return QStringLiteral("it is a symbolic link");
    return SystemErrorText::ofErrno(errorNumber);
}

} // namespace PrivateFile
