#pragma once

#include "TextPosition.h"

#include <QString>

class LogLines;
class LogStore;
class QWidget;

// Copies a stretch of the log's text to the clipboard, within a bound: a selection longer than
// kCopyBound characters is not copied (the clipboard would hold a second, expanded copy of the
// log, and building it would stall the relay for seconds), and the user is pointed to Save log
// instead. Running out of memory while the text is built is caught and reported the same way.
enum class CopyOutcome
{
    Copied,
    TooLarge,
    OutOfMemory,
};

inline constexpr qint64 kCopyBound = qint64(64) << 20;

// Puts the text from From to To on the clipboard; Bound is kCopyBound but for tests.
CopyOutcome CopyToClipboard(const LogLines& Lines, CharOffset From, CharOffset To,
                            qint64 Bound = kCopyBound);
CopyOutcome CopyToClipboard(const LogStore& Store, CharOffset From, CharOffset To,
                            qint64 Bound = kCopyBound);
// The message for an outcome other than Copied.
QString CopyOutcomeText(CopyOutcome Outcome, qint64 Characters);
// Copies and, when that was refused or failed, tells the user in a message box over Parent.
void CopyToClipboardOrExplain(const LogLines& Lines, CharOffset From, CharOffset To,
                              QWidget* Parent);
