#pragma once

#include "TWSocket.h"

class TWSocketServer;

// One accepted connection of a TWSocketServer. The server creates it (through the class set with
// TWSocketServer::SetClientClass), owns it, keeps it in its list and destroys it in a queued step
// right after its OnClientDisconnect has run. Derived classes take the server as their owner.
class TWSocketClient : public TWSocket
{
    Q_OBJECT

public:
    explicit TWSocketClient(TWSocketServer* Server);
    ~TWSocketClient() override;

    TWSocketServer* Server() const { return server_; }

    // Shuts down the sending direction, then closes (a reset under the linger setting), then
    // reports the end to the server, which queues OnClientDisconnect and the destruction.
    void Close() override;

protected:
    void SessionClosed(quint16 error) override;

private:
    friend class TWSocketServer;
    TWSocketServer* server_;
    // Set once the server has been told about the end, so that it is told only once.
    bool departureReported_ = false;
};
