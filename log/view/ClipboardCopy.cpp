#include "ClipboardCopy.h"

#include "LogStore.h"
#include "StoreLines.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QWidget>

#include <new>

CopyOutcome CopyToClipboard(const LogStore& Store, CharOffset From, CharOffset To, qint64 Bound)
{
    return CopyToClipboard(StoreLines(Store), From, To, Bound);
}

CopyOutcome CopyToClipboard(const LogLines& Lines, CharOffset From, CharOffset To, qint64 Bound)
{
    if (To - From > Bound)
        return CopyOutcome::TooLarge;
    try {
        QGuiApplication::clipboard()->setText(Lines.text(From, To));
    } catch (const std::bad_alloc&) {
        return CopyOutcome::OutOfMemory;
    }
    return CopyOutcome::Copied;
}

QString CopyOutcomeText(CopyOutcome Outcome, qint64 Characters)
{
    // The numbers follow the locale the translation names, as the words do.
    const QLocale numbers(QCoreApplication::translate(
        "ClipboardCopy", "en_US", "The locale of this translation, which formats the numbers"));
    const QString size = numbers.toString(double(Characters) / 1e6, 'f', 1);
    switch (Outcome) {
    case CopyOutcome::Copied:
        break;
    case CopyOutcome::TooLarge:
        return QCoreApplication::translate(
                   "ClipboardCopy",
                   "The selection holds %1 million characters, more than the clipboard takes "
                   "from the log (%2 million). Use \"Save log…\" (Ctrl+S) to keep the whole log "
                   "in a file.")
            .arg(size, numbers.toString(double(kCopyBound) / 1e6, 'f', 1));
    case CopyOutcome::OutOfMemory:
        return QCoreApplication::translate(
                   "ClipboardCopy",
                   "There is not enough memory to copy %1 million characters to the clipboard. "
                   "Use \"Save log…\" (Ctrl+S) to keep the log in a file.")
            .arg(size);
    }
    return QString();
}

void CopyToClipboardOrExplain(const LogLines& Lines, CharOffset From, CharOffset To,
                              QWidget* Parent)
{
    const CopyOutcome outcome = CopyToClipboard(Lines, From, To);
    if (outcome == CopyOutcome::Copied)
        return;
    const QString text = CopyOutcomeText(outcome, To - From);
    try {
        QMessageBox::warning(Parent, Parent ? Parent->windowTitle() : QString(), text);
    } catch (const std::exception&) {
        // Even the message could not be shown; the log itself is untouched.
    }
}
