#pragma once

#include "BlockingSocketApi.h"

#include <QObject>
#include <QString>

#include <functional>

// A TCP client socket component for blocking use: Open resolves the host, connects on the calling
// thread and calls OnConnect before it returns, so that a whole login can run inside one click.
// Reading and writing go through a TWinSocketStream made over the connected socket. The component
// is released with its owner; it closes its connection when it goes.
class TClientSocket : public QObject
{
public:
    enum TClientType
    {
        ctNonBlocking,
        ctBlocking
    };

    // Called with the connected socket each time a connection is made. An error that leaves the
    // handler closes the connection and reaches the caller of Open.
    using ConnectHandler = std::function<void(TClientSocket& Socket)>;

    // The longest wait for one connection attempt. The system's own limit is minutes long; this
    // one keeps the blocked window's wait bounded.
    static constexpr int DefaultConnectTimeoutMs = 60000;

    explicit TClientSocket(QObject* owner);
    ~TClientSocket() override;

    TClientSocket(const TClientSocket&) = delete;
    TClientSocket& operator=(const TClientSocket&) = delete;

    ConnectHandler OnConnect;

    bool Active() const { return m_handle != BlockingSocketApi::InvalidHandle; }
    // Setting true opens, setting false closes.
    void setActive(bool active);

    TClientType ClientType() const { return m_clientType; }
    void setClientType(TClientType clientType);

    // Host and Port refuse a different value while the socket is active; the host is a name, so a
    // text that differs only in letter case counts as the same.
    QString Host() const { return m_host; }
    void setHost(const QString& host);
    int Port() const { return m_port; }
    void setPort(int port);

    void setConnectTimeout(int timeoutMs) { m_connectTimeoutMs = timeoutMs; }

    // Does nothing while active. Otherwise connects and runs OnConnect; any failure closes the
    // socket, leaves it inactive and throws.
    void Open();
    // Closes an open connection and leaves the component inactive; does nothing otherwise.
    void Close();

    // The handle of the current connection, or InvalidHandle, and a number that changes with each
    // connection made, so that a stream over an earlier connection cannot use a later one.
    BlockingSocketApi::Handle handle() const { return m_handle; }
    quint64 connectionSerial() const { return m_connectionSerial; }

private:
    BlockingSocketApi::Handle m_handle = BlockingSocketApi::InvalidHandle;
    TClientType m_clientType = ctNonBlocking;
    QString m_host;
    int m_port = 0;
    int m_connectTimeoutMs = DefaultConnectTimeoutMs;
    quint64 m_connectionSerial = 0;
};
