#pragma once

#include "LogPainter.h"
#include "TColor.h"
#include "TextView.h"

class LogStore;
class LogTextModel;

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
class LogView : public TextView
{
    Q_OBJECT

public:
    explicit LogView(const LogStore& Store, QWidget* Parent = nullptr);

    LineIndex lineCount() const;
    QString line(LineIndex Line) const;

    // Entries were added to the store. With FollowTail the caret goes to the end of the text and
    // the view scrolls there, so that the newest entry shows; without, the selection collapses to
    // its start, the caret stands there and is scrolled into view, so that the reader keeps their
    // place. Either way the selection ends empty. The refresh comes at the bounded rate.
    void entriesAdded(bool FollowTail);
    // The store has added entries of its own (a notice that the log stopped or resumed): the view
    // refreshes at once, and the caret and the scroll position stay.
    void contentAdded() { changed(); }
    // The store has been emptied: the caret and the view go back to the start.
    void contentCleared() { contentReset(true); }
    // Puts the selected text on the clipboard as Unicode, within the copy bound (ClipboardCopy).
    void copySelection() const override;

    // Marks the ranges that Source gives for each visible piece of a row, as a find bar marks its
    // matches; null for none.
    void setHighlightSource(LogPainter::HighlightSource Source);

    const LogStore& store() const { return store_; }

private:
    LogTextModel& logModel();

    const LogStore& store_;
};
