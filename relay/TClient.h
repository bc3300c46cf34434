#pragma once

#include "TColor.h"
#include "TWSocketClient.h"

#include <QByteArray>

class TWSocketServer;

// One connection pair: the accepted connection (the local side) and the outgoing connection it
// owns (the remote side). The listener creates it at accept and destroys it after the local side
// has closed; the destructor writes the pair's last log entry and frees the remote side.
class TClient : public TWSocketClient
{
    Q_OBJECT

public:
    // The most that the relay lets queue up for one direction of a pair: a side is read only while
    // the other side's unsent queue, or PendingData before the remote side is up, stays below it.
    // A fast sender facing a slow receiver is thereby pushed back by the system instead of filling
    // memory.
    static constexpr qint64 kQueueBound = 1 << 20;

    // The most chunks that one side hands on before the relay lets the event loop run again. In
    // line mode one read can hold thousands of lines; without this the window would freeze while
    // they pass.
    static constexpr int kBurstChunks = 256;

    explicit TClient(TWSocketServer* Server);
    ~TClient() override;

    // Local bytes received and not yet forwarded, gathered while the remote side is not connected.
    QByteArray PendingData;
    // The colour of every log entry of this pair; set once, at accept.
    TColor LogColor = 0;
    // The remote side. Created at accept as a direct child of this connection, which frees it.
    TWSocket* RemoteSocket = nullptr;

    // True once the remote side can no longer carry data: its lookup failed, its connect could not
    // start or failed, or its connection ended. Local bytes arriving from then on are never
    // forwarded, so the relay stops gathering them beyond the bound and keeps reading only to
    // notice the local close.
    bool RemoteGone = false;

    // Chunks handed on by each side since that side last let the event loop run.
    int LocalBurst = 0;
    int RemoteBurst = 0;
};
