#pragma once

#include "TextCharset.h"
#include "TextPosition.h"
#include "TextView.h"

#include <QByteArrayView>
#include <QString>

#include <functional>

class QActionGroup;
class TranscriptStore;
class TranscriptTextModel;

// Mailsonde's transcript: the shared text view over a store that keeps the server's bytes once,
// as they came, and decodes only the rows it paints, in the character set chosen in its context
// menu. The user may type in it: typed text is a run of its own, inserted at the caret and
// editable (Backspace and Delete within typed runs, Enter starts a new line, typing over a
// selection of typed text replaces it), while what the server sent cannot be changed and what it
// sends next is appended at the end. The caret, selection with the mouse and the keyboard, Copy
// (Ctrl+C) and the screen-reader interface come from TextView and work on the text as shown. It
// follows the newest row unless the user has scrolled up. All calls come from the GUI thread;
// while text arrives the view refreshes at a bounded rate, not per piece.
//
// Design. The bytes live in a TranscriptStore and only the rows in view are decoded and painted
// (TranscriptPainter). The rejected alternative, a stock text widget, keeps two bytes per character
// and a layout per line and lays out every line it is given, which took a 200 MB reply to twelve
// times its size in memory.
class TranscriptView : public TextView
{
    Q_OBJECT

public:
    explicit TranscriptView(QWidget* parent = nullptr);
    ~TranscriptView() override;

    // Raw server bytes as they arrive. An LF ends a row (a CR before it is part of the line end);
    // the bytes are decoded when painted. An ASCII prefix such as "Serv: " may be passed the same
    // way, since it reads alike in every set.
    void appendServerBytes(QByteArrayView bytes);
    // One line of the program's own (e.g. "Cli: STAT", notes), always UTF-8; a line break inside
    // it starts a new row. It closes an open server row first.
    void appendLine(const QString& line);
    void clear();

    TextCharset charset() const;
    void setCharset(TextCharset charset);

    // The whole transcript as shown, rows of a line joined, lines ended by "\n" (tests, save).
    QString plainText() const;
    // Writes the transcript as shown, in UTF-8. On failure nothing is left behind under Path
    // (an existing file stays as it was) and Error says why.
    bool saveTo(const QString& path, QString* error) const;

    // The text of Count rows from First as shown, each row ended by "\n" (tests, benchmark).
    QString rowsText(qint64 first, qint64 count) const;
    // The bytes kept, server bytes and the program's own lines together.
    qint64 byteCount() const;

    using TextView::setSelection;
    // Selects the shown cells from Anchor to Caret (in either order), a line end counting as one.
    void setSelection(CellOffset anchor, CellOffset caret);
    CellOffset endCell() const;

    // The columns rows wrap at, and whether new rows are followed (the view is at the end and
    // stays there as text arrives).
    qint64 columns() const;
    bool followsNewest() const { return follow_; }
    // The user may type in the transcript.
    bool isReadOnly() const override { return false; }

    // The context menu with the charset choices, "Save transcript…" and "Clear".
    QMenu* contextMenu() const { return menu_; }
    // Replaces the file dialogue of "Save transcript…", so tests can save without a modal box.
    void setSavePathChooser(std::function<QString()> chooser);

signals:
    void charsetChanged(TextCharset charset);

protected:
    void scrolled() override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TranscriptTextModel& transcript();
    const TranscriptTextModel& transcript() const;
    const TranscriptStore& store() const;
    void textAdded();
    void saveWithDialogue();
    // Typing: inserts Text at the caret as a typed run, or erases the typed character before or
    // after the caret; the server's text stays as it came.
    void type(const QString& text);
    void erase(bool before);
    // Erases a selection that lies in typed text and returns where it began; leaves any other
    // selection as it is and returns its end (the caret when nothing is selected).
    CellOffset takeSelection();
    void edited(CellOffset caret);

    QMenu* menu_ = nullptr;
    QActionGroup* charsetGroup_ = nullptr;
    std::function<QString()> chooser_;
    bool follow_ = true;
};
