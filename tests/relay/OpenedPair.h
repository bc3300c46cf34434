#pragma once

#include "RawPeer.h"

#include <memory>

class RelayFixture;
class TClient;

// How a pair test's pair is opened. The defaults are a plain connection from 127.0.0.1 with the
// system's buffers, through a relay in the mode it is in. The setters chain, for a call's argument:
// PairOptions().inLineMode().
struct PairOptions
{
    // The relay is in line mode when the pair opens, as the log menu's check mark sets it; without
    // it the relay stays in the mode it is in.
    bool lineMode = false;
    // The local peer's socket buffers, fixed before it connects.
    SocketBuffers localBuffers;

    PairOptions& inLineMode(bool On = true)
    {
        lineMode = On;
        return *this;
    }
    PairOptions& withLocalBuffers(SocketBuffers Buffers)
    {
        localBuffers = Buffers;
        return *this;
    }
};

// A pair opened through the relay: the local peer, the peer that the remote listener accepted for
// it, and the relay's pair. Opened is false when a step failed or did not come in time; the step is
// named in a warning, so that the test's check of Opened fails with the reason beside it.
struct OpenedPair
{
    bool opened = false;
    std::unique_ptr<RawPeer> local;
    RawPeer* far = nullptr;
    TClient* pair = nullptr;
};

// Opens one more pair through App towards Remote and waits until it is open: the remote listener
// has accepted the relay's connect and the log holds one more "Connection Opened" entry. The relay
// listens first, with Remote as its remote host, when it is not listening yet. A test takes the
// parts by name and checks the flag before it uses them:
//     auto [opened, local, far, pair] = openPair(app, remote);
//     QVERIFY(opened);
OpenedPair openPair(RelayFixture& App, RawListener& Remote, PairOptions Options = {});
