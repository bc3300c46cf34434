#include "OpenedPair.h"

#include "RelayFixture.h"

#include "ProgramObjects.h"
#include "TClient.h"
#include "TLog.h"
#include "TMain.h"

#include <QAction>
#include <QtDebug>

namespace {

OpenedPair notOpened(const char* Step)
{
    qWarning("the pair did not open: %s", Step);
    return {};
}

} // namespace

OpenedPair openPair(RelayFixture& App, RawListener& Remote, PairOptions Options)
{
    if (Options.lineMode && !Log->LineMode1->isChecked())
        Log->LineMode1->trigger();
    if (Main->ListenTag() != 1 && !App.listen(QStringLiteral("127.0.0.1"), Remote.port()))
        return notOpened("the relay did not listen");

    const size_t accepted = Remote.peers.size();
    const qsizetype opened = App.entriesTitled("Connection Opened").size();
    OpenedPair p;
    p.local = RawPeer::connectTo(App.localPort, Options.localBuffers);
    if (!p.local)
        return notOpened("the local peer could not connect");
    if (!waitFor([&] { return Remote.peers.size() == accepted + 1; }))
        return notOpened("the remote listener accepted no connection from the relay");
    if (!App.waitForOpened(int(opened) + 1))
        return notOpened("the log holds no \"Connection Opened\" entry for it");
    if (App.pairCount() == 0)
        return notOpened("the relay holds no pair for it");
    p.far = Remote.peers.back().get();
    p.pair = App.pair(App.pairCount() - 1);
    p.opened = true;
    return p;
}
