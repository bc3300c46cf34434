#include "ReplacementFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int ReplacementFile::create(const QByteArray& Name, int* Error)
{
    remove();
    QByteArray temporary = Name + ".XXXXXX";
    // mkostemp creates the file with O_EXCL and mode 0600 whatever the umask allows.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *Error = errno;
        return -1;
    }
    name_ = Name;
    temporary_ = temporary;
    return fd;
}

bool ReplacementFile::takeName(int* Error)
{
    if (::rename(temporary_.constData(), name_.constData()) != 0) {
        *Error = errno;
        return false;
    }
    temporary_.clear();
    return true;
}

void ReplacementFile::remove()
{
    if (!temporary_.isEmpty())
        ::unlink(temporary_.constData());
    temporary_.clear();
}
