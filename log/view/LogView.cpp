#include "LogView.h"

#include "ClipboardCopy.h"
#include "LogStore.h"
#include "LogTextModel.h"
#include "ViewFont.h"

LogView::LogView(const LogStore& Store, QWidget* Parent)
    : TextView(std::make_unique<LogTextModel>(Store), Parent), store_(Store)
{
    // "Courier New" by name, so that the substitutes the program installs for it stand in where
    // it is missing, as they do for the rest of the program.
    setFont(ViewFont(QStringLiteral("Courier New"), 11));
}

LogTextModel& LogView::logModel()
{
    return static_cast<LogTextModel&>(mutableModel());
}

LineIndex LogView::lineCount() const
{
    return store_.lineCount();
}

QString LogView::line(LineIndex Line) const
{
    return store_.line(Line);
}

void LogView::entriesAdded(bool FollowTail)
{
    // The caret is set as the user's setSelStart() sets it, with an empty selection; only the
    // refresh differs, which waits for the bounded rate.
    moveCaretQuietly(FollowTail ? textLength() : selStart());
    requestScroll(caret());
    scheduleRefresh();
}

void LogView::copySelection() const
{
    // Every copy, the key's included, goes through the bound and the memory check.
    CopyToClipboardOrExplain(store_, selStart(), selStart() + selLength(), window());
}

void LogView::setHighlightSource(LogPainter::HighlightSource Source)
{
    logModel().painter().setHighlightSource(std::move(Source));
    viewport()->update();
}
