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
    return BlockingSocketApi::waitReadable(m_socket.handle(), timeOutMs) ==
           BlockingSocketApi::Readiness::Ready;
}

int TWinSocketStream::Read(char* buffer, int count)
{
    if (connectionGone())
        throw SocketError::fromErrorCode(BlockingSocketApi::notConnectedCode(),
                                         QStringLiteral("recv"));
    if (count <= 0)
        return 0;

    QDeadlineTimer deadline(qMax(0, m_timeOutMs));
    for (;;) {
        const qint64 received = BlockingSocketApi::receiveSome(m_socket.handle(), buffer, count);
        if (received > 0)
            return static_cast<int>(received);
        if (received == 0) {
            m_endOfStream = true;
            return 0;
        }
        if (deadline.hasExpired())
            return 0;
        if (BlockingSocketApi::waitReadable(m_socket.handle(),
                                            static_cast<int>(deadline.remainingTime())) ==
            BlockingSocketApi::Readiness::TimedOut)
            return 0;
    }
}

void TWinSocketStream::Write(const QByteArray& bytes)
{
    if (connectionGone())
        throw SocketError::fromErrorCode(BlockingSocketApi::notConnectedCode(),
                                         QStringLiteral("send"));

    QDeadlineTimer deadline(qMax(0, m_timeOutMs));
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 sent = BlockingSocketApi::sendSome(
            m_socket.handle(), bytes.constData() + written, bytes.size() - written);
        if (sent > 0) {
            written += sent;
            continue;
        }
        const bool full = deadline.hasExpired() ||
                          BlockingSocketApi::waitWritable(
                              m_socket.handle(), static_cast<int>(deadline.remainingTime())) ==
                              BlockingSocketApi::Readiness::TimedOut;
        if (full) {
            throw SocketError(BlockingSocketApi::timedOutCode(),
                              QStringLiteral("The server took only %1 of %2 bytes in time")
                                  .arg(written)
                                  .arg(bytes.size()),
                              QStringLiteral("send"));
        }
    }
}
