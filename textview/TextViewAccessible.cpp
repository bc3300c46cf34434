#include "TextViewAccessible.h"

#include "TextView.h"

#include <algorithm>
#include <exception>

TextViewAccessible::TextViewAccessible(TextView* View)
    : QAccessibleWidget(View, QAccessible::EditableText)
{
}

QAccessibleInterface* TextViewAccessible::factory(const QString& ClassName, QObject* Object)
{
    if (ClassName == QLatin1String("TextView") && Object && Object->isWidgetType())
        return new TextViewAccessible(static_cast<TextView*>(Object));
    return nullptr;
}

TextView* TextViewAccessible::view() const
{
    return static_cast<TextView*>(widget());
}

QAccessible::State TextViewAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = view()->isReadOnly();
    s.multiLine = true;
    s.selectableText = true;
    s.focusable = true;
    return s;
}

QString TextViewAccessible::text(QAccessible::Text Kind) const
{
    if (Kind == QAccessible::Value)
        return windowText();
    QString result = QAccessibleWidget::text(Kind);
    if (Kind == QAccessible::Name && result.isEmpty())
        result = view()->window()->windowTitle();
    return result;
}

void* TextViewAccessible::interface_cast(QAccessible::InterfaceType Type)
{
    if (Type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(Type);
}

TextViewAccessible::Window TextViewAccessible::textWindow() const
{
    const TextView* v = view();
    const TextModel& model = v->model();
    const CharOffset length = model.textLength();
    const qint64 top = v->topRow();
    // Inside a line longer than the screen, the view may show columns far from its start.
    const CharOffset visibleFrom = v->offsetAtRow(top, v->leftColumn());
    const CharOffset visibleTo =
        top + v->visibleRows() < v->rowCount() ? v->offsetAtRow(top + v->visibleRows(), 0) : length;

    // Whole lines, through the break of the last one, but no further than a margin into a line
    // far longer than the screen.
    const auto lineFrom = [&](CharOffset at, CharOffset limit) {
        return std::max(model.lineStartOf(at), limit);
    };
    const auto lineTo = [&](CharOffset at, CharOffset limit) {
        return std::min({model.lineEndOf(at) + 1, limit, length});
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

CharOffset TextViewAccessible::windowStart() const
{
    return textWindow().start;
}

CharOffset TextViewAccessible::windowEnd() const
{
    return textWindow().end;
}

const QString& TextViewAccessible::windowText() const
{
    const Window w = textWindow();
    const TextModel& model = view()->model();
    if (w.start != readWindow_.start || w.end != readWindow_.end ||
        textGeneration_ != model.generation()) {
        // A failed read must not escape into the screen reader's request: it gets an empty text.
        try {
            text_ = model.text(w.start, w.end);
        } catch (const std::exception&) {
            text_.clear();
        }
        readWindow_ = w;
        textGeneration_ = model.generation();
    }
    return text_;
}

CharOffset TextViewAccessible::toText(int Offset) const
{
    const Window w = textWindow();
    return std::clamp(w.start + qint64(Offset), w.start, w.end);
}

int TextViewAccessible::toWindow(CharOffset Offset) const
{
    const Window w = textWindow();
    if (Offset < w.start || Offset > w.end)
        return -1;
    return int(Offset - w.start);
}

void TextViewAccessible::selection(int SelectionIndex, int* StartOffset, int* EndOffset) const
{
    *StartOffset = 0;
    *EndOffset = 0;
    if (SelectionIndex != 0 || selectionCount() == 0)
        return;
    const Window w = textWindow();
    const TextView* v = view();
    const CharOffset from = std::clamp(v->selStart(), w.start, w.end);
    const CharOffset to = std::clamp(v->selStart() + v->selLength(), w.start, w.end);
    *StartOffset = int(from - w.start);
    *EndOffset = int(to - w.start);
}

int TextViewAccessible::selectionCount() const
{
    const Window w = textWindow();
    const TextView* v = view();
    const CharOffset from = v->selStart();
    const CharOffset to = from + v->selLength();
    return v->selLength() > 0 && from < w.end && to > w.start ? 1 : 0;
}

void TextViewAccessible::addSelection(int StartOffset, int EndOffset)
{
    setSelection(0, StartOffset, EndOffset);
}

void TextViewAccessible::removeSelection(int SelectionIndex)
{
    if (SelectionIndex == 0)
        view()->setSelStart(view()->caret());
}

void TextViewAccessible::setSelection(int SelectionIndex, int StartOffset, int EndOffset)
{
    if (SelectionIndex != 0)
        return;
    view()->setSelection(toText(StartOffset), toText(EndOffset));
}

int TextViewAccessible::cursorPosition() const
{
    return toWindow(view()->caret());
}

void TextViewAccessible::setCursorPosition(int Position)
{
    view()->setSelStart(toText(Position));
    view()->scrollCaret();
}

QString TextViewAccessible::text(int StartOffset, int EndOffset) const
{
    const QString& all = windowText();
    const int from = std::clamp(StartOffset, 0, int(all.size()));
    const int to = std::clamp(EndOffset < 0 ? int(all.size()) : EndOffset, from, int(all.size()));
    return all.mid(from, to - from);
}

int TextViewAccessible::characterCount() const
{
    const Window w = textWindow();
    return int(w.end - w.start);
}

QRect TextViewAccessible::characterRect(int Offset) const
{
    const TextView* v = view();
    const QRect cell = v->cellRect(toText(Offset));
    if (cell.isNull())
        return QRect();
    return QRect(v->viewport()->mapToGlobal(cell.topLeft()), cell.size());
}

int TextViewAccessible::offsetAtPoint(const QPoint& Point) const
{
    const TextView* v = view();
    const QPoint local = v->viewport()->mapFromGlobal(Point);
    if (!v->viewport()->rect().contains(local))
        return -1;
    return toWindow(v->positionAt(local));
}

void TextViewAccessible::scrollToSubstring(int StartIndex, int EndIndex)
{
    Q_UNUSED(EndIndex);
    view()->scrollToRow(view()->rowOf(toText(StartIndex)));
}

QString TextViewAccessible::attributes(int Offset, int* StartOffset, int* EndOffset) const
{
    Q_UNUSED(Offset);
    *StartOffset = 0;
    *EndOffset = characterCount();
    return QString();
}

void TextViewAccessible::notifyChanges()
{
    TextView* v = view();
    const Window w = textWindow();
    const quint64 generation = v->model().generation();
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

bool TextViewAccessible::rowAround(int Offset, int* Start, int* End) const
{
    const Window w = textWindow();
    if (Offset < 0 || Offset > int(w.end - w.start))
        return false;
    const TextView* v = view();
    const TextModel& model = v->model();
    const CharOffset at = w.start + qint64(Offset);
    CharOffset from;
    CharOffset to;
    if (v->inView(at)) {
        const bool atRowEnd = v->caretAtRowEnd() && at == v->caret();
        const TextRow row = model.row(model.rowOf(at, nullptr, atRowEnd));
        from = row.start;
        to = row.start + row.length + (row.continues ? 0 : 1);
    } else {
        from = model.lineStartOf(at);
        to = model.lineEndOf(at) + 1;
    }
    *Start = int(std::clamp(from, w.start, w.end) - w.start);
    *End = int(std::clamp(to, w.start, w.end) - w.start);
    return true;
}

QString TextViewAccessible::textAtOffset(int Offset, QAccessible::TextBoundaryType Boundary,
                                         int* StartOffset, int* EndOffset) const
{
    if (Boundary != QAccessible::LineBoundary)
        return QAccessibleTextInterface::textAtOffset(Offset, Boundary, StartOffset, EndOffset);
    *StartOffset = *EndOffset = -1;
    int start = 0;
    int end = 0;
    if (!rowAround(Offset, &start, &end))
        return QString();
    *StartOffset = start;
    *EndOffset = end;
    return text(start, end);
}

QString TextViewAccessible::textBeforeOffset(int Offset, QAccessible::TextBoundaryType Boundary,
                                             int* StartOffset, int* EndOffset) const
{
    if (Boundary != QAccessible::LineBoundary)
        return QAccessibleTextInterface::textBeforeOffset(Offset, Boundary, StartOffset, EndOffset);
    *StartOffset = *EndOffset = -1;
    int start = 0;
    int end = 0;
    if (!rowAround(Offset, &start, &end) || start == 0)
        return QString();
    return textAtOffset(start - 1, Boundary, StartOffset, EndOffset);
}

QString TextViewAccessible::textAfterOffset(int Offset, QAccessible::TextBoundaryType Boundary,
                                            int* StartOffset, int* EndOffset) const
{
    if (Boundary != QAccessible::LineBoundary)
        return QAccessibleTextInterface::textAfterOffset(Offset, Boundary, StartOffset, EndOffset);
    *StartOffset = *EndOffset = -1;
    int start = 0;
    int end = 0;
    if (!rowAround(Offset, &start, &end) || end >= characterCount())
        return QString();
    return textAtOffset(end, Boundary, StartOffset, EndOffset);
}
