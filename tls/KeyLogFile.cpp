#include "KeyLogFile.h"

#include "PrivateFile.h"
#include "TlsError.h"

#include <QFile>
#include <QMutexLocker>
#include <QVarLengthArray>

#include <openssl/ssl.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The context's slot that holds its key log, taken once for the process.
int keyLogSlot()
{
    static const int slot = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return slot;
}

void writeKey(const SSL* connection, const char* line)
{
    auto* file =
        static_cast<KeyLogFile*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(connection), keyLogSlot()));
    if (file)
        file->append(QByteArrayView(line));
}

} // namespace

KeyLogFile::KeyLogFile(const QString& path) : m_path(path)
{
    m_descriptor = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_descriptor < 0)
        throw TlsError(QStringLiteral("The key log file %1 is refused: %2")
                           .arg(path, PrivateFile::openFailure(errno)),
                       0, QStringLiteral("open"));
    const QString refusal = PrivateFile::refusal(m_descriptor);
    if (!refusal.isEmpty()) {
        ::close(m_descriptor);
        m_descriptor = -1;
        throw TlsError(QStringLiteral("The key log file %1 is refused: %2").arg(path, refusal), 0,
                       QStringLiteral("fstat"));
    }
}

KeyLogFile::~KeyLogFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool KeyLogFile::append(QByteArrayView line) noexcept
{
    QVarLengthArray<char, 512> whole;
    whole.append(line.data(), line.size());
    whole.append('\n');
    QMutexLocker locker(&m_mutex);
    qsizetype done = 0;
    while (done < whole.size()) {
        const ssize_t written = ::write(m_descriptor, whole.data() + done, whole.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            ++m_failedWrites;
            return false;
        }
        done += written;
    }
    return true;
}

void KeyLogFile::attachTo(ssl_ctx_st* context)
{
    SSL_CTX_set_ex_data(context, keyLogSlot(), this);
    SSL_CTX_set_keylog_callback(context, writeKey);
}

int KeyLogFile::failedWrites() const
{
    QMutexLocker locker(&m_mutex);
    return m_failedWrites;
}
