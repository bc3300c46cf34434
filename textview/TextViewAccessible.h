#pragma once

#include "TextPosition.h"

#include <QAccessibleWidget>
#include <QString>

class TextView;

// What a screen reader sees of a text view (the log or the transcript): a multi-line text with its
// caret and selection, through Qt's accessibility interfaces (and from there AT-SPI).
//
// Design. The accessibility interfaces count characters in int, and a log may hold many more, so
// the text exposed is a window over the text: the whole lines that the view shows, with the
// caret's line joined to them when it lies close by, and at most kWindowChars characters. Offsets
// in the interface count from the window's first character; the window follows the view as it
// scrolls, and a caret or selection outside it reports as -1 / none. The window's text is read
// from the model when first asked for and kept until the window or the text changes. The
// rejected alternative, the whole text as one string, cannot be counted in int and would make a
// screen reader's first request copy the entire log into memory.
//
// A line, for "read line" and the other line boundaries, is a row on screen: under word wrap a
// long line is read row by row as it is shown, not as one line of thousands of characters. A
// position outside the view is not mapped to a row (that could lay out rows above the view and
// move what it shows), so there its whole line is the boundary.
class TextViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    static constexpr qint64 kWindowChars = qint64(1) << 20;
    // How far the window reaches beyond the visible rows inside one long line.
    static constexpr qint64 kMarginChars = 8192;

    explicit TextViewAccessible(TextView* View);

    // Creates the interface for TextView objects (of either program); installed once by the first
    // view.
    static QAccessibleInterface* factory(const QString& ClassName, QObject* Object);

    QAccessible::State state() const override;
    QString text(QAccessible::Text Kind) const override;
    void* interface_cast(QAccessible::InterfaceType Type) override;

    void selection(int SelectionIndex, int* StartOffset, int* EndOffset) const override;
    int selectionCount() const override;
    void addSelection(int StartOffset, int EndOffset) override;
    void removeSelection(int SelectionIndex) override;
    void setSelection(int SelectionIndex, int StartOffset, int EndOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int Position) override;
    QString text(int StartOffset, int EndOffset) const override;
    int characterCount() const override;
    QRect characterRect(int Offset) const override;
    int offsetAtPoint(const QPoint& Point) const override;
    void scrollToSubstring(int StartIndex, int EndIndex) override;
    QString attributes(int Offset, int* StartOffset, int* EndOffset) const override;
    QString textBeforeOffset(int Offset, QAccessible::TextBoundaryType Boundary, int* StartOffset,
                             int* EndOffset) const override;
    QString textAfterOffset(int Offset, QAccessible::TextBoundaryType Boundary, int* StartOffset,
                            int* EndOffset) const override;
    QString textAtOffset(int Offset, QAccessible::TextBoundaryType Boundary, int* StartOffset,
                         int* EndOffset) const override;

    // Tells assistive technology what moved since the last call: the window (as a text update),
    // the caret and the selection. The view calls it when it refreshes, so at a bounded rate.
    void notifyChanges();

    // The first and one past the last character of the text that the interface exposes now.
    CharOffset windowStart() const;
    CharOffset windowEnd() const;

private:
    struct Window
    {
        CharOffset start;
        CharOffset end;
    };

    TextView* view() const;
    // The window offsets of the row (or, outside the view, the line) that holds window offset
    // Offset, its line break included; false when Offset lies outside the window.
    bool rowAround(int Offset, int* Start, int* End) const;
    Window textWindow() const;
    const QString& windowText() const;
    // A window offset as a text position, clamped to the window.
    CharOffset toText(int Offset) const;
    // A text position as a window offset, -1 when outside it.
    int toWindow(CharOffset Offset) const;

    mutable QString text_;
    mutable Window readWindow_{CharOffset(-1), CharOffset(-1)};
    mutable quint64 textGeneration_ = 0;
    // What the last notifyChanges() reported.
    Window notifiedWindow_{CharOffset(-1), CharOffset(-1)};
    quint64 notifiedGeneration_ = 0;
    int notifiedCaret_ = -2;
    int notifiedSelStart_ = 0;
    int notifiedSelEnd_ = 0;
};
