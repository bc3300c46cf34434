#pragma once

// A TWSocket connected to a plain peer of the test's own, with every event recorded: the fixture
// that the socket tests start from when they need one live connection.

#include "LoopbackPeer.h"
#include "SocketTestSupport.h"
#include "TWSocket.h"

#include <memory>

namespace testsupport {

struct ConnectedSocket
{
    enum class CloseKind
    {
        Reset,
        Graceful
    };

    loopback::Listener listener;
    std::unique_ptr<TWSocket> socket = std::make_unique<TWSocket>(nullptr);
    loopback::Peer peer;
    Recorder events;

    // Connects and waits until both ends are up. A graceful close (linger off) lets the peer read
    // every byte before the end of the stream, where the default close is a reset.
    bool open(CloseKind close = CloseKind::Reset)
    {
        events.attach(*socket);
        if (close == CloseKind::Graceful)
            socket->SetLingerOn(false);
        socket->SetAddr(QStringLiteral("127.0.0.1"));
        socket->SetPort(QString::number(listener.port()));
        socket->Connect();
        if (!waitUntil([this] {
                if (!peer.isValid())
                    peer = listener.tryAccept();
                return peer.isValid() && socket->State() == wsConnected;
            }))
            return false;
        return events.log == QStringList{"connected 0"};
    }

    bool waitForChunks(int n)
    {
        return waitUntil([&] { return events.chunks.size() >= n; });
    }

    // True once the peer holds n bytes, or has seen the end of the stream.
    bool peerReceives(qsizetype n)
    {
        return waitUntil([&] {
            peer.pump();
            return peer.received().size() >= n || peer.finished();
        });
    }

    bool peerEnds()
    {
        return waitUntil([&] {
            peer.pump();
            return peer.finished();
        });
    }
};

} // namespace testsupport
