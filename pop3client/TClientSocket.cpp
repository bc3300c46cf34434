#include "TClientSocket.h"

#include "ApplicationError.h"
#include "SocketError.h"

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
    if (Active() && host.compare(m_host, Qt::CaseInsensitive) != 0)
        throw SocketError::cannotChangeWhileActive(QStringLiteral("host"));
    m_host = host;
}

void TClientSocket::setPort(int port)
{
    if (port < 0 || port > 65535) {
        throw ApplicationError(
            QStringLiteral("%1 is not a port number: a port is a number from 0 to 65535")
                .arg(port));
    }
    if (Active() && port != m_port)
        throw SocketError::cannotChangeWhileActive(QStringLiteral("port"));
    m_port = port;
}

void TClientSocket::Open()
{
    if (Active())
        return;
    if (m_clientType != ctBlocking)
        throw SocketError::unsupportedClientType();
    if (m_host.isEmpty())
        throw SocketError::noAddress();

    m_handle = BlockingSocketApi::connectTo(m_host.toUtf8(), static_cast<quint16>(m_port),
                                            m_connectTimeoutMs);
    ++m_connectionSerial;
    if (!OnConnect)
        return;
    try {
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
    BlockingSocketApi::closeHandle(m_handle);
    m_handle = BlockingSocketApi::InvalidHandle;
}
