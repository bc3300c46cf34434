#include "TWinSocketStream.h"

#include "BlockingSocketApi.h"
#include "SocketError.h"
#include "TClientSocket.h"

#include <QDeadlineTimer>

TWinSocketStream::TWinSocketStream(TClientSocket& socket, int timeOutMs)
    : m_socket(socket), m_connectionSerial(socket.connectionSerial()), m_timeOutMs(timeOutMs)
{
}

bool TWinSocketStream::connectionGone() const
{
    return !m_socket.Active() || m_socket.connectionSerial() != m_connectionSerial;
}

bool TWinSocketStream::WaitForData(int timeOutMs)
{
    if (connectionGone())
        return false;
    return m_socket.waitForData(timeOutMs);
}

int TWinSocketStream::Read(char* buffer, int count)
{
    if (connectionGone())
        throw SocketError::fromErrorCode(BlockingSocketApi::notConnectedCode(),
                                         QStringLiteral("recv"));
    if (count <= 0)
        return 0;

    const QDeadlineTimer deadline(qMax(0, m_timeOutMs));
    const qint64 received = m_socket.receiveSome(buffer, count, deadline);
    if (received == 0)
        m_endOfStream = true;
    return received > 0 ? static_cast<int>(received) : 0;
}

void TWinSocketStream::Write(const QByteArray& bytes)
{
    if (connectionGone())
        throw SocketError::fromErrorCode(BlockingSocketApi::notConnectedCode(),
                                         QStringLiteral("send"));

    const QDeadlineTimer deadline(qMax(0, m_timeOutMs));
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 sent =
            m_socket.sendSome(bytes.constData() + written, bytes.size() - written, deadline);
        if (sent > 0) {
            written += sent;
            continue;
        }
        throw SocketError::partlySent(written, bytes.size(), BlockingSocketApi::timedOutCode(),
                                      QStringLiteral("send"));
    }
}
