#include "TClientSocket.h"

#include "ApplicationError.h"
#include "SocketError.h"
#include "TlsSession.h"

TClientSocket::TClientSocket(QObject* owner) : QObject(owner) {}

TClientSocket::~TClientSocket()
{
    Close();
}

void TClientSocket::setActive(bool active)
{
    if (active)
        Open();
    else
        Close();
}

void TClientSocket::setClientType(TClientType clientType)
{
    if (clientType != m_clientType && Active())
        throw SocketError::cannotChangeWhileActive(QStringLiteral("client type"));
    m_clientType = clientType;
}

void TClientSocket::setHost(const QString& host)
{
    // Blanks around the text and the brackets of an IPv6 literal do not make another host.
    if (Active() && BlockingSocketApi::hostForLookup(host).compare(
                        BlockingSocketApi::hostForLookup(m_host), Qt::CaseInsensitive) != 0)
        throw SocketError::cannotChangeWhileActive(QStringLiteral("host"));
    m_host = host;
}

void TClientSocket::setPort(int port)
{
    if (port < 0 || port > 65535) {
        throw ApplicationError(
            QT_TRANSLATE_NOOP("ApplicationError",
                              "%1 is not a port number: a port is a number from 0 to 65535"),
            {QString::number(port)});
    }
    if (Active() && port != m_port)
        throw SocketError::cannotChangeWhileActive(QStringLiteral("port"));
    m_port = port;
}

void TClientSocket::throwIfStopped() const
{
    if (m_stop.raised())
        throw SocketError::stopped();
}

void TClientSocket::Open()
{
    if (Active())
        return;
    if (m_clientType != ctBlocking)
        throw SocketError::unsupportedClientType();
    if (BlockingSocketApi::hostForLookup(m_host).isEmpty())
        throw SocketError::noAddress();
    throwIfStopped();

    // One bound for the lookup and every address together: a host with many addresses that do
    // not answer must not multiply the wait.
    const QDeadlineTimer deadline(qMax(0, m_connectTimeoutMs));
    const QList<BlockingSocketApi::Address> addresses =
        BlockingSocketApi::resolve(m_host, static_cast<quint16>(m_port), deadline, &m_stop);
    m_handle = BlockingSocketApi::connectToAny(addresses, deadline, &m_stop);
    ++m_connectionSerial;
    try {
        if (m_tlsMode == TlsMode::Implicit)
            handshake(QDeadlineTimer(qMax(0, m_connectTimeoutMs)));
        if (OnConnect)
            OnConnect(*this);
    } catch (...) {
        Close();
        throw;
    }
}

void TClientSocket::Close()
{
    if (!Active())
        return;
    m_tls.reset();
    BlockingSocketApi::closeHandle(m_handle);
    m_handle = BlockingSocketApi::InvalidHandle;
}

void TClientSocket::handshake(const QDeadlineTimer& deadline)
{
    TlsSession::Settings settings;
    settings.host = m_host;
    settings.acceptAnyCertificate = m_acceptAnyCertificate;
    settings.trustedCaFile = m_trustedCaFile;
    settings.alsoSystemStore = m_alsoSystemStore;
    m_tls = TlsSession::handshake(m_handle, settings, deadline, &m_stop);
}

void TClientSocket::StartTls()
{
    if (!Active())
        throw SocketError::fromErrorCode(BlockingSocketApi::notConnectedCode(),
                                         QStringLiteral("SSL_connect"));
    if (m_tls) {
        throw SocketError::tlsFailure(
            SocketError::marked(
                QT_TRANSLATE_NOOP("ApplicationError", "TLS is already active on this connection")),
            0, QStringLiteral("SSL_connect"));
    }
    try {
        throwIfStopped();
        handshake(QDeadlineTimer(qMax(0, m_connectTimeoutMs)));
    } catch (...) {
        Close();
        throw;
    }
}

bool TClientSocket::TlsActive() const
{
    return m_tls != nullptr;
}

bool TClientSocket::TlsVerified() const
{
    return m_tls && m_tls->certificateVerified();
}

bool TClientSocket::PeerIsLoopback() const
{
    return Active() && BlockingSocketApi::peerIsLoopback(m_handle);
}

QString TClientSocket::TlsSummary() const
{
    return m_tls ? m_tls->summary() : QString();
}

void TClientSocket::Interrupt() noexcept
{
    m_stop.raise();
}

void TClientSocket::ResetInterrupt()
{
    m_stop.clear();
}

bool TClientSocket::waitForData(int timeoutMs)
{
    throwIfStopped();
    if (m_tls)
        return m_tls->waitForData(timeoutMs);
    return BlockingSocketApi::waitReadable(m_handle, timeoutMs, &m_stop) ==
           BlockingSocketApi::Readiness::Ready;
}

qint64 TClientSocket::receiveSome(char* buffer, qint64 capacity, const QDeadlineTimer& deadline)
{
    throwIfStopped();
    if (m_tls)
        return m_tls->receiveSome(buffer, capacity, deadline);
    for (;;) {
        const qint64 received = BlockingSocketApi::receiveSome(m_handle, buffer, capacity);
        if (received >= 0)
            return received;
        if (BlockingSocketApi::waitReadable(m_handle, deadline, &m_stop) ==
            BlockingSocketApi::Readiness::TimedOut)
            return -1;
    }
}

qint64 TClientSocket::sendSome(const char* data, qint64 size, const QDeadlineTimer& deadline)
{
    throwIfStopped();
    if (m_tls)
        return m_tls->sendSome(data, size, deadline);
    for (;;) {
        const qint64 sent = BlockingSocketApi::sendSome(m_handle, data, size);
        if (sent > 0)
            return sent;
        if (BlockingSocketApi::waitWritable(m_handle, deadline, &m_stop) ==
            BlockingSocketApi::Readiness::TimedOut)
            return -1;
    }
}
