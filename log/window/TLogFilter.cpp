// The log window's view of one pair alone: the menu items, the caption and the calls that
// another window (a list of the connections) makes. The filter itself is the view's (LogView).

#include "TLog.h"

#include "LogCaption.h"
#include "LogStore.h"
#include "LogView.h"
#include "PairFilter.h"

#include <QAction>
#include <QMenu>

void TLog::addFilterItems()
{
    PopupMenu->addSeparator();
    ShowPairOnly1 = PopupMenu->addAction(tr("Show this &pair only"));
    ShowAll1 = PopupMenu->addAction(tr("Show &all"));
    ShowAll1->setVisible(false);
    connect(ShowPairOnly1, &QAction::triggered, this, &TLog::ShowPairOnly1Click);
    connect(ShowAll1, &QAction::triggered, this, &TLog::ShowAll1Click);
    connect(PopupMenu, &QMenu::aboutToShow, this, &TLog::updateFilterItems);
    connect(LogWnd, &LogView::shownPairChanged, this, [this](quint32 pair) {
        updateFilterItems();
        updateCaption();
        emit ShownPairChanged(pair);
    });
    connect(LogWnd, &LogView::filterCompleted, this, &TLog::updateCaption);
    updateFilterItems();
}

void TLog::updateFilterItems()
{
    const quint32 shown = ShownPair();
    ShowAll1->setVisible(shown != 0);
    // The pair of the entry at the caret, or of the last entry when the caret is at the end.
    quint32 pair = 0;
    const CharOffset at = LogWnd->toStore(LogWnd->caret());
    if (store_->entryCount() > 0) {
        const qsizetype entry =
            at < store_->textLength() ? store_->entryOfChar(at) : store_->entryCount() - 1;
        pair = store_->entryOrigin(entry).pair;
    }
    ShowPairOnly1->setEnabled(pair != 0 && pair != shown);
    ShowPairOnly1->setText(pair != 0 ? tr("Show &pair %1 only").arg(pair)
                                     : tr("Show this &pair only"));
    ShowPairOnly1->setData(pair);
}

void TLog::ShowPairOnly1Click()
{
    updateFilterItems();
    const quint32 pair = ShowPairOnly1->data().toUInt();
    if (pair != 0)
        ShowPair(pair);
}

void TLog::ShowPair(quint32 PairNumber)
{
    if (PairNumber == 0 || PairNumber > kMaxPairNumber) {
        ShowAll();
        return;
    }
    if (PairNumber == ShownPair())
        return;
    LogWnd->showPair(PairNumber);
}

void TLog::ShowPairFromFirst(quint32 PairNumber)
{
    if (PairNumber == 0 || PairNumber > kMaxPairNumber) {
        ShowAll();
        return;
    }
    if (PairNumber == ShownPair()) {
        LogWnd->setSelStart(CharOffset(0));
        LogWnd->scrollCaret();
        return;
    }
    LogWnd->showPair(PairNumber, true);
}

void TLog::ShowAll()
{
    LogWnd->showAll();
}

quint32 TLog::ShownPair() const
{
    return LogWnd->shownPair();
}

QString TLog::filterCaption() const
{
    const quint32 pair = ShownPair();
    if (pair == 0)
        return QString();
    const PairFilter& filter = LogWnd->pairFilter();
    return LogCaption::pairOnly(pair, filter.entryCount(), filter.complete());
}
