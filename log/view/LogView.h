#pragma once

#include "LogPainter.h"
#include "TColor.h"
#include "TextView.h"

class LogLines;
class LogStore;
class LogTextModel;
class PairFilter;
class QTimer;

// The log view: the shared text view over a LogStore, which it reads and never copies, expands or
// changes. It offers the operations of a text control that the log window relies on: selection
// start (read and write), selection length, text length, line count and line by index, scroll the
// caret into view, select all, copy, and word wrap (lazy, from estimates: RowIndex). The store's
// owner writes the entries and tells the view (entriesAdded, contentAdded, contentCleared).
//
// Entries reported by entriesAdded() refresh the view (scroll bars and a repaint) at a bounded
// rate: a relay logs every chunk it forwards, and a repaint costs several times as much as
// storing a large chunk, so refreshing per entry would make the log window the limit of the
// relay's throughput. Every other change refreshes at once.
//
// The view can show one pair's entries alone (showPair): positions, Copy and the lines it gives
// are then those of the filtered text. The pair's entries are found in slices of kFilterSliceMs on
// the view's own thread, the newest first, so that the first screen shows after the first slice;
// entries found above the ones shown move the caret and the scroll position down with the text,
// so that what the user looks at stays where it is while the scroll bar settles.
class LogView : public TextView
{
    Q_OBJECT

public:
    static constexpr int kFilterSliceMs = 8;

    explicit LogView(const LogStore& Store, QWidget* Parent = nullptr);
    ~LogView() override;

    LineIndex lineCount() const;
    QString line(LineIndex Line) const;

    // Entries were added to the store. With FollowTail the caret goes to the end of the text and
    // the view scrolls there, so that the newest entry shows; without, the selection collapses to
    // its start, the caret stands there and is scrolled into view, so that the reader keeps their
    // place. Either way the selection ends empty. The refresh comes at the bounded rate.
    void entriesAdded(bool FollowTail);
    // The store has added entries of its own (a notice that the log stopped or resumed): the view
    // refreshes at once, and the caret and the scroll position stay.
    void contentAdded();
    // The store has been emptied: the caret and the view go back to the start.
    void contentCleared();
    // Puts the selected text on the clipboard as Unicode, within the copy bound (ClipboardCopy).
    void copySelection() const override;

    // Shows only the entries of Pair, with the caret at the newest of them, or at the first with
    // FromFirst; the first screen is shown before the rest is found.
    void showPair(quint32 Pair, bool FromFirst = false);
    // Shows the whole log again, with the caret at the same place of the same entry.
    void showAll();
    // The pair shown alone, 0 for the whole log.
    quint32 shownPair() const;
    // Whether every entry of the pair the store shows has been found (true for the whole log).
    bool filterComplete() const;
    // The text shown (the whole log or the pair's entries), and the filter behind it.
    const LogLines& lines() const;
    const PairFilter& pairFilter() const;
    // The store's position of a position shown, and the other way (the same for the whole log).
    CharOffset toStore(CharOffset Offset) const;
    CharOffset fromStore(CharOffset Offset) const;
    // Looks for more of the pair's entries for about BudgetMs, keeping what is shown in place.
    void advanceFilter(int BudgetMs);

    // Marks the ranges that Source gives for each visible piece of a row, as a find bar marks its
    // matches; null for none.
    void setHighlightSource(LogPainter::HighlightSource Source);

    const LogStore& store() const { return store_; }

signals:
    // The pair shown alone has changed (0: the whole log).
    void shownPairChanged(quint32 Pair);
    // Every entry of the pair shown alone has been found.
    void filterCompleted();

private:
    LogTextModel& logModel();
    const LogTextModel& logModel() const;

    const LogStore& store_;
    QTimer* filterTimer_ = nullptr;
};
