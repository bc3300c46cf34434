// The log window's pop-up menu: its items, in the order the window has always shown them, and
// the handlers of the items that act on the window itself. The file commands and the view of one
// pair alone add their items from TLogFiles.cpp and TLogFilter.cpp.

#include "TLog.h"

#include "FindBar.h"
#include "LogView.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>

void TLog::buildMenu()
{
    PopupMenu = new QMenu(this);
    Copy1 = PopupMenu->addAction(tr("&Copy"));
    Clear1 = PopupMenu->addAction(tr("&Clear"));
    Refresh1 = PopupMenu->addAction(tr("&Refresh"));
    LineMode1 = PopupMenu->addAction(tr("&LineMode"));
    Debugstring1 = PopupMenu->addAction(tr("&Debugstring"));
    Wordwrap1 = PopupMenu->addAction(tr("&Word wrap"));
    for (QAction* item : {Refresh1, LineMode1, Debugstring1, Wordwrap1})
        item->setCheckable(true);
    Refresh1->setChecked(true);
    // Like Debugstring, the character set applies to the entries that follow.
    Encoding1 = PopupMenu->addMenu(tr("&Encoding"));
    auto* encodings = new QActionGroup(Encoding1);
    for (const LogEncoding encoding : AllLogEncodings()) {
        QAction* item = Encoding1->addAction(LogEncodingName(encoding));
        item->setCheckable(true);
        item->setChecked(encoding == stamp_.encoding);
        encodings->addAction(item);
        connect(item, &QAction::triggered, this, [this, encoding] { encoding_ = encoding; });
    }
    Find1 = PopupMenu->addAction(tr("&Find\u2026"));
    // The key itself is the find bar's window shortcut; the item only shows it.
    Find1->setShortcut(QKeySequence::Find);
    Find1->setShortcutContext(Qt::WidgetShortcut);
    connect(Find1, &QAction::triggered, this, &TLog::Find1Click);
    addFileItems();
    addFilterItems();
    LogWnd->setPopupMenu(PopupMenu);

    connect(Copy1, &QAction::triggered, this, &TLog::Copy1Click);
    connect(Clear1, &QAction::triggered, this, &TLog::Clear1Click);
    wireAction(Refresh1, &TLog::Refresh1Click);
    wireAction(LineMode1, &TLog::LineMode1Click);
    wireAction(Debugstring1, &TLog::Debugstring1Click);
    wireAction(Wordwrap1, &TLog::Wordwrap1Click);
}

void TLog::wireAction(QAction* action, void (TLog::*handler)())
{
    // A checkable QAction flips its own check mark before it reports the click, but each handler
    // toggles the mark itself, so that calling it directly does the same as a click. The flip is
    // undone first, so that one click is one toggle.
    connect(action, &QAction::triggered, this, [this, action, handler] {
        action->setChecked(!action->isChecked());
        (this->*handler)();
    });
}

void TLog::Copy1Click()
{
    LogWnd->selectAll();
    // The copy is bounded and catches a failed allocation itself, and says so in a message.
    LogWnd->copySelection();
    LogWnd->setSelLength(0);
}

void TLog::Clear1Click()
{
    clearLog();
    // A log that had stopped resumes in the emptied view at once, saying what it missed.
    PollStore();
}

void TLog::Refresh1Click()
{
    Refresh1->setChecked(!Refresh1->isChecked());
}

void TLog::LineMode1Click()
{
    LineMode1->setChecked(!LineMode1->isChecked());
    emit LineModeChanged(LineMode1->isChecked());
}

void TLog::Debugstring1Click()
{
    Debugstring1->setChecked(!Debugstring1->isChecked());
    hexMode_ = Debugstring1->isChecked();
}

void TLog::Find1Click()
{
    if (!isVisible())
        show();
    raise();
    activateWindow();
    FindBar1->open();
}

void TLog::Wordwrap1Click()
{
    Wordwrap1->setChecked(!Wordwrap1->isChecked());
    LogWnd->setWordWrap(Wordwrap1->isChecked());
}
