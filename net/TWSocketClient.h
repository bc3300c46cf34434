#pragma once

#include "TWSocket.h"

class TWSocketServer;

// One accepted connection of a TWSocketServer. The server creates it (through the class set with
// TWSocketServer::SetClientClass) on the thread the connection is to live on, owns it, keeps it
// in its list and destroys it, on that thread, in a queued step right after its
// OnClientDisconnect has run. Derived classes take the server as their owner.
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

    // While the departure is held, the end of this connection is not reported to the server, so
    // the connection stays in the server's list: an owner with work left for it (a relay whose
    // other side still carries data) decides when it has gone. Releasing the hold reports an end
    // that came meanwhile; the report still reaches the server from the event loop.
    void HoldDeparture(bool Hold);
    bool DepartureHeld() const { return departureHeld_; }

protected:
    void SessionClosed(quint16 error) override;

private:
    friend class TWSocketServer;
    void reportDeparture();

    TWSocketServer* server_;
    // The server's number of the thread this connection lives on; -1 for the server's own.
    int thread_ = -1;
    bool departureHeld_ = false;
    // Set once the server has been told about the end, so that it is told only once.
    bool departureReported_ = false;
};
