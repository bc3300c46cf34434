#include "TWSocketClient.h"

#include "SocketApi.h"
#include "TWSocketServer.h"

#include <QPointer>
#include <QThread>

// A client made on a thread other than its server's cannot be the server's child: an object's
// children live on its thread. The server's list frees it either way.
TWSocketClient::TWSocketClient(TWSocketServer* Server)
    : TWSocket(Server && Server->thread() == QThread::currentThread() ? Server : nullptr),
      server_(Server)
{
}

TWSocketClient::~TWSocketClient()
{
    // A client destroyed by anyone but its server must not stay behind in the server's list.
    if (server_ && !server_->Destroying())
        server_->removeClient(this);
}

void TWSocketClient::Close()
{
    if (State() == wsConnected) {
        QPointer<TWSocketClient> self(this);
        FlushReceived();
        if (!self)
            return;
        if (State() == wsConnected && Descriptor() >= 0)
            SocketApi::shutdownSend(Descriptor());
    }
    TWSocket::Close();
}

void TWSocketClient::SessionClosed(quint16 error)
{
    QPointer<TWSocketClient> self(this);
    TWSocket::SessionClosed(error);
    if (self && !departureHeld_)
        reportDeparture();
}

void TWSocketClient::HoldDeparture(bool Hold)
{
    departureHeld_ = Hold;
    if (!Hold && State() == wsClosed && Descriptor() < 0)
        reportDeparture();
}

void TWSocketClient::reportDeparture()
{
    if (server_ && !departureReported_) {
        departureReported_ = true;
        server_->clientClosed(this);
    }
}
