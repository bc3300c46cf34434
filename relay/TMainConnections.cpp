// The main window's part of the Connections window: the menu item, the window itself and the
// user's end of one pair and the faults of one pair, which reach the pair as calls posted to its
// relay thread.

#include "TMain.h"

#include "ConnectionsModel.h"
#include "ConnectionsWindow.h"
#include "FaultsDialog.h"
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
        connections_->ChooseFaults = [this](quint32 Pair) { ChoosePairFaults(Pair); };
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

void TMain::ChoosePairFaults(quint32 Pair)
{
    if (connections_) {
        ConnectionsModel* model = connections_->Model();
        model->Refresh();
        for (auto it = pairFaults_.begin(); it != pairFaults_.end();) {
            const int row = model->RowOf(it.key());
            if (row < 0 || !model->LiveAt(row))
                it = pairFaults_.erase(it);
            else
                ++it;
        }
    }
    FaultsDialog dialog(pairFaults_.value(Pair, Faults()),
                        connections_ ? static_cast<QWidget*>(connections_) : this);
    dialog.setWindowTitle(tr("Faults of pair %1").arg(Pair));
    if (dialog.exec() == QDialog::Accepted)
        SetPairFaults(Pair, dialog.Settings());
}

void TMain::SetPairFaults(quint32 Pair, const FaultSettings& Settings)
{
    if (!::WSocketServer || relayStopped_)
        return;
    pairFaults_.insert(Pair, Settings);
    forEachPair([Pair, Settings](TClient* Client) {
        if (Client->PairNumber == Pair)
            Client->SetFaults(Settings);
    });
}
