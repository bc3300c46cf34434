#include "SecretSource.h"

#include "SystemErrorText.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace SecretSource {

namespace {

// A password line longer than this is no password; the bound keeps a wrong file (a log, a
// device) from being read without end.
constexpr qsizetype MostSecretBytes = 64 * 1024;

QString systemError(int error)
{
    return SystemErrorText::ofErrno(error);
}

// Reads up to the first LF (or the end) from Descriptor, at most MostSecretBytes.
bool readLine(int descriptor, QByteArray& line, QString* error)
{
    char byte = 0;
    while (line.size() <= MostSecretBytes) {
        const ssize_t count = ::read(descriptor, &byte, 1);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            *error = systemError(errno);
            return false;
        }
        if (count == 0 || byte == '\n')
            break;
        line.append(byte);
    }
    byte = 0;
    if (line.size() > MostSecretBytes) {
        wipe(line);
        *error = QStringLiteral("its first line is longer than %1 bytes").arg(MostSecretBytes);
        return false;
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

} // namespace

void wipe(QByteArray& bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

Secret fromFile(const QString& path)
{
    Secret secret;
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so that a FIFO named by mistake fails the check below instead of waiting.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        secret.error = QStringLiteral("The password file %1 cannot be opened: %2")
                           .arg(path, systemError(errno));
        return secret;
    }
    struct stat status = {};
    QString problem;
    if (::fstat(descriptor, &status) != 0)
        problem = systemError(errno);
    else if (!S_ISREG(status.st_mode))
        problem = QStringLiteral("it is not a regular file");
    else if (status.st_uid != ::geteuid())
        problem = QStringLiteral("it does not belong to you");
    else if (status.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH))
        problem = QStringLiteral("its group or other users may read or write it (chmod 600 %1)")
                      .arg(path);
    if (problem.isEmpty()) {
        const int flags = ::fcntl(descriptor, F_GETFL);
        if (flags >= 0)
            ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
        QString readError;
        if (!readLine(descriptor, secret.bytes, &readError))
            problem = readError;
        else if (secret.bytes.isEmpty())
            problem = QStringLiteral("its first line is empty");
    }
    ::close(descriptor);
    if (!problem.isEmpty()) {
        wipe(secret.bytes);
        secret.error = QStringLiteral("The password file %1 is not used: %2").arg(path, problem);
    }
    return secret;
}

Secret fromStandardInput()
{
    Secret secret;
    const bool terminal = ::isatty(STDIN_FILENO);
    struct termios saved = {};
    bool echoOff = false;
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        struct termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        echoOff = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        const char prompt[] = "Password: ";
        (void)!::write(STDERR_FILENO, prompt, sizeof prompt - 1);
    }
    QString readError;
    const bool read = readLine(STDIN_FILENO, secret.bytes, &readError);
    if (echoOff)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (!read)
        secret.error =
            QStringLiteral("The password could not be read from standard input: %1").arg(readError);
    return secret;
}

} // namespace SecretSource
