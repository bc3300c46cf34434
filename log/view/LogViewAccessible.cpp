#include "LogViewAccessible.h"

#include "LogStore.h"
#include "LogView.h"

#include <algorithm>
#include <exception>

LogViewAccessible::LogViewAccessible(LogView* View)
    : QAccessibleWidget(View, QAccessible::EditableText)
{
}

QAccessibleInterface* LogViewAccessible::factory(const QString& ClassName, QObject* Object)
{
    if (ClassName == QLatin1String("LogView") && Object && Object->isWidgetType())
        return new LogViewAccessible(static_cast<LogView*>(Object));
    return nullptr;
}

LogView* LogViewAccessible::view() const
{
    return static_cast<LogView*>(widget());
}

QAccessible::State LogViewAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.multiLine = true;
    s.selectableText = true;
    s.focusable = true;
    return s;
}

QString LogViewAccessible::text(QAccessible::Text Kind) const
{
    if (Kind == QAccessible::Value)
        return windowText();
    QString result = QAccessibleWidget::text(Kind);
    if (Kind == QAccessible::Name && result.isEmpty())
        result = view()->window()->windowTitle();
    return result;
}

void* LogViewAccessible::interface_cast(QAccessible::InterfaceType Type)
{
    if (Type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(Type);
}

LogViewAccessible::Window LogViewAccessible::textWindow() const
{
    const LogView* v = view();
    const LogStore& store = v->store();
    const CharOffset length = store.textLength();
    const qint64 top = v->topRow();
    // Inside a line longer than the screen, the view may show columns far from its start.
    const CharOffset visibleFrom = v->offsetAtRow(top, v->leftColumn());
    const CharOffset visibleTo =
        top + v->visibleRows() < v->rowCount() ? v->offsetAtRow(top + v->visibleRows(), 0) : length;

    // Whole lines, through the break of the last one, but no further than a margin into a line
    // far longer than the screen.
    const auto lineFrom = [&](CharOffset at, CharOffset limit) {
        return std::max(store.lineStart(store.lineAt(at)), limit);
    };
    const auto lineTo = [&](CharOffset at, CharOffset limit) {
        const LineIndex line = store.lineAt(at);
        const CharOffset next =
            line < store.lineCount() ? store.lineStart(line) + store.lineLength(line) + 1 : length;
        return std::min({next, limit, length});
    };
    Window w{lineFrom(visibleFrom, visibleFrom - kMarginChars),
             lineTo(visibleTo > visibleFrom ? visibleTo - 1 : visibleTo, visibleTo + kMarginChars)};

    const CharOffset caret = v->caret();
    if (caret < w.start || caret > w.end) {
        const Window line{lineFrom(caret, caret - kMarginChars),
                          lineTo(caret, caret + kMarginChars)};
        const Window joined{std::min(w.start, line.start), std::max(w.end, line.end)};
        // A caret far from the screen gets a window of its own line: that is what a screen
        // reader reads first.
        w = joined.end - joined.start <= kWindowChars ? joined : line;
    }
    if (w.end - w.start > kWindowChars) {
        const CharOffset anchor = caret >= w.start && caret <= w.end ? caret : visibleFrom;
        w.start = std::max(w.start, anchor - kWindowChars / 2);
        w.end = std::min(w.end, w.start + kWindowChars);
    }
    return w;
}

CharOffset LogViewAccessible::windowStart() const
{
    return textWindow().start;
}

CharOffset LogViewAccessible::windowEnd() const
{
    return textWindow().end;
}

const QString& LogViewAccessible::windowText() const
{
    const Window w = textWindow();
    const LogStore& store = view()->store();
    if (w.start != readWindow_.start || w.end != readWindow_.end ||
        textGeneration_ != store.generation()) {
        // A failed read must not escape into the screen reader's request: it gets an empty text.
        try {
            text_ = store.text(w.start, w.end);
        } catch (const std::exception&) {
            text_.clear();
        }
        readWindow_ = w;
        textGeneration_ = store.generation();
    }
    return text_;
}

CharOffset LogViewAccessible::toLog(int Offset) const
{
    const Window w = textWindow();
    return std::clamp(w.start + qint64(Offset), w.start, w.end);
}

int LogViewAccessible::toWindow(CharOffset Offset) const
{
    const Window w = textWindow();
    if (Offset < w.start || Offset > w.end)
        return -1;
    return int(Offset - w.start);
}

void LogViewAccessible::selection(int SelectionIndex, int* StartOffset, int* EndOffset) const
{
    *StartOffset = 0;
    *EndOffset = 0;
    if (SelectionIndex != 0 || selectionCount() == 0)
        return;
    const Window w = textWindow();
    const LogView* v = view();
    const CharOffset from = std::clamp(v->selStart(), w.start, w.end);
    const CharOffset to = std::clamp(v->selStart() + v->selLength(), w.start, w.end);
    *StartOffset = int(from - w.start);
    *EndOffset = int(to - w.start);
}

int LogViewAccessible::selectionCount() const
{
    const Window w = textWindow();
    const LogView* v = view();
    const CharOffset from = v->selStart();
    const CharOffset to = from + v->selLength();
    return v->selLength() > 0 && from < w.end && to > w.start ? 1 : 0;
}

void LogViewAccessible::addSelection(int StartOffset, int EndOffset)
{
    setSelection(0, StartOffset, EndOffset);
}

void LogViewAccessible::removeSelection(int SelectionIndex)
{
    if (SelectionIndex == 0)
        view()->setSelStart(view()->caret());
}

void LogViewAccessible::setSelection(int SelectionIndex, int StartOffset, int EndOffset)
{
    if (SelectionIndex != 0)
        return;
    view()->setSelection(toLog(StartOffset), toLog(EndOffset));
}

int LogViewAccessible::cursorPosition() const
{
    return toWindow(view()->caret());
}

void LogViewAccessible::setCursorPosition(int Position)
{
    view()->setSelStart(toLog(Position));
    view()->scrollCaret();
}

QString LogViewAccessible::text(int StartOffset, int EndOffset) const
{
    const QString& all = windowText();
    const int from = std::clamp(StartOffset, 0, int(all.size()));
    const int to = std::clamp(EndOffset < 0 ? int(all.size()) : EndOffset, from, int(all.size()));
    return all.mid(from, to - from);
}

int LogViewAccessible::characterCount() const
{
    const Window w = textWindow();
    return int(w.end - w.start);
}

QRect LogViewAccessible::characterRect(int Offset) const
{
    const LogView* v = view();
    const QRect cell = v->cellRect(toLog(Offset));
    if (cell.isNull())
        return QRect();
    return QRect(v->viewport()->mapToGlobal(cell.topLeft()), cell.size());
}

int LogViewAccessible::offsetAtPoint(const QPoint& Point) const
{
    const LogView* v = view();
    const QPoint local = v->viewport()->mapFromGlobal(Point);
    if (!v->viewport()->rect().contains(local))
        return -1;
    return toWindow(v->positionAt(local));
}

void LogViewAccessible::scrollToSubstring(int StartIndex, int EndIndex)
{
    Q_UNUSED(EndIndex);
    view()->scrollToRow(view()->rowOf(toLog(StartIndex)));
}

QString LogViewAccessible::attributes(int Offset, int* StartOffset, int* EndOffset) const
{
    Q_UNUSED(Offset);
    *StartOffset = 0;
    *EndOffset = characterCount();
    return QString();
}

void LogViewAccessible::notifyChanges()
{
    LogView* v = view();
    const Window w = textWindow();
    const quint64 generation = v->store().generation();
    if (w.start != notifiedWindow_.start || w.end != notifiedWindow_.end ||
        generation != notifiedGeneration_) {
        notifiedWindow_ = w;
        notifiedGeneration_ = generation;
        QAccessibleEvent updated(v, QAccessible::TextUpdated);
        QAccessible::updateAccessibility(&updated);
    }
    const int caret = cursorPosition();
    int selStart = 0;
    int selEnd = 0;
    selection(0, &selStart, &selEnd);
    if (selStart != notifiedSelStart_ || selEnd != notifiedSelEnd_) {
        notifiedSelStart_ = selStart;
        notifiedSelEnd_ = selEnd;
        QAccessibleTextSelectionEvent selected(v, selStart, selEnd);
        selected.setCursorPosition(caret);
        QAccessible::updateAccessibility(&selected);
    }
    if (caret != notifiedCaret_) {
        notifiedCaret_ = caret;
        QAccessibleTextCursorEvent moved(v, caret);
        QAccessible::updateAccessibility(&moved);
    }
}
