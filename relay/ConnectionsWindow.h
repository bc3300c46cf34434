#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class ConnectionsModel;
class PairStates;
class QPushButton;
class QTableView;
class QTimer;

// The Connections window: the table of pairs (ConnectionsModel), refreshed a few times a second
// from the pairs' records, with "Show in log", "Faults…", "Close" and "Reset" for the selected
// pair. The
// window never reaches a pair itself: its buttons call the functions its owner sets, which post
// to the pair's relay thread.
class ConnectionsWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ConnectionsWindow(std::shared_ptr<PairStates> States, QWidget* Parent = nullptr);

    static constexpr int kRefreshMs = 250;

    // Shows the pair's entries alone in the log.
    std::function<void(quint32 Pair)> ShowInLog;
    // Ends the pair: drained both ways (Reset false) or at once (Reset true).
    std::function<void(quint32 Pair, bool Reset)> EndPair;
    // Lets the user choose the faults of the pair alone.
    std::function<void(quint32 Pair)> ChooseFaults;

    ConnectionsModel* Model() const { return model_; }
    QTableView* Table = nullptr;
    QPushButton* ShowInLogBtn = nullptr;
    QPushButton* FaultsBtn = nullptr;
    QPushButton* CloseBtn = nullptr;
    QPushButton* ResetBtn = nullptr;

    // The pair of the current row; 0 when none, or the folded row, is current.
    quint32 SelectedPair() const;
    // Makes the pair's row current; false when it is not shown.
    bool SelectPair(quint32 Pair);

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

private:
    void updateButtons();
    void showSelectedInLog();
    void endSelected(bool Reset);

    ConnectionsModel* model_ = nullptr;
    QTimer* refresh_ = nullptr;
};
