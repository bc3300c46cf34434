#pragma once

#include "RawPeer.h"

// A remote host whose connects hang: a listener with a full accept queue drops the connect
// requests it gets, so the relay's connect stays under way until release() makes room and the
// system's retransmission gets through about a second later. This holds a pair in its
// "connecting" state for as long as a test needs, without timing.
class BlockedRemote
{
public:
    BlockedRemote() : listener(0, false)
    {
        filler = RawPeer::connectTo(listener.port());
        waitFor([this] { return filler && filler->connected(); });
    }
    bool blocking() const { return filler && filler->connected(); }
    void release() { listener.setAccepting(true); }
    quint16 port() const { return listener.port(); }

    RawListener listener;
    std::unique_ptr<RawPeer> filler;
};
