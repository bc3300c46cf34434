// The main window's part of the Connections window: the menu item, the window itself and the
// user's end of one pair, which reaches the pair as a call posted to its relay thread.

#include "TMain.h"

#include "ConnectionsWindow.h"
#include "PairStates.h"
#include "ProgramObjects.h"
#include "RelayThreads.h"
#include "TClient.h"
#include "TWSocketServer.h"

#include <QAction>
#include <QMenu>

void TMain::buildConnectionsItem(QMenu* Menu)
{
    Menu->addSeparator();
    Connections1 = Menu->addAction(tr("C&onnections\u2026"));
    connect(Connections1, &QAction::triggered, this, &TMain::ShowConnections);
}

ConnectionsWindow* TMain::Connections() const
{
    return connections_;
}

void TMain::ShowConnections()
{
    if (!connections_) {
        // A window of its own, owned by this one so that it goes with the relay it shows.
        connections_ = new ConnectionsWindow(pairStates_, this);
        connections_->ShowInLog = [this](quint32 Pair) {
            if (ShowPairInLog)
                ShowPairInLog(Pair);
        };
        connections_->EndPair = [this](quint32 Pair, bool Reset) { EndPairByUser(Pair, Reset); };
    }
    connections_->show();
    connections_->raise();
    connections_->activateWindow();
}

void TMain::EndPairByUser(quint32 Pair, bool Reset)
{
    TWSocketServer* server = ::WSocketServer;
    if (!server || relayStopped_)
        return;
    // Only the thread a pair lives on may touch it; each thread looks among its own pairs.
    threads_->postToEach([server, Pair, Reset] {
        server->ForEachLocalClient([Pair, Reset](TWSocketClient* client) {
            auto* pair = qobject_cast<TClient*>(client);
            if (!pair || pair->PairNumber != Pair)
                return;
            if (Reset)
                pair->ResetByUser();
            else
                pair->CloseByUser();
        });
    });
}
