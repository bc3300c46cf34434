#pragma once

#include "TextCharset.h"
#include "TextPosition.h"
#include "TextView.h"
#include "TranscriptStore.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class TranscriptJob;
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
//
// The character set chosen in the menu and "Save transcript…" read the whole text, which takes
// a while at hundreds of megabytes; they run on a thread of their own over a snapshot of the
// store (TranscriptJob), with progress and Cancel, while the view goes on painting and taking
// text. The old set stays in view until the new one is laid out, which then takes one pass over
// the block index; a Cancel keeps it.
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

    // The set in view. During a switch it is the old one until the switch is done.
    TextCharset charset() const;
    // Changes the set at once, on this thread (the command line, tests); a switch under way is
    // given up.
    void setCharset(TextCharset charset);
    // Changes the set as the menu does: a large transcript is read in the new set on another
    // thread, and the set changes once that is done (charsetChanged). Choosing the set in view
    // gives up a switch under way.
    void switchCharset(TextCharset charset);
    bool charsetSwitching() const { return bool(switchJob_); }
    void cancelCharsetSwitch();

    // The whole transcript as shown, rows of a line joined, lines ended by "\n" (tests, save).
    QString plainText() const;
    // Writes the transcript as shown, in UTF-8. On failure nothing is left behind under Path
    // (an existing file stays as it was) and Error says why.
    bool saveTo(const QString& path, QString* error) const;
    // Saves as "Save transcript…" does: the text as it is now is written on another thread, and
    // saveFinished tells the outcome (the menu's Save shows a failure in a message box too). A
    // Cancel leaves an existing file as it was. False, with nothing started, while another save
    // is under way.
    bool startSave(const QString& path);
    bool saving() const { return bool(saveJob_); }
    void cancelSave();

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
    // Saved is false after a failure (Error says why) and after a Cancel (Error is empty).
    void saveFinished(const QString& path, bool saved, const QString& error);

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
    // The save of startSave; errors are shown in a message box as well when ShowErrors is set.
    bool beginSave(const QString& path, bool showErrors);
    // Lays the text out in a new set by Change, keeping the reader's place.
    void relayout(TextCharset charset, const std::function<void()>& change);
    void measureRound(TextCharset charset, qint64 fromByte);
    void measured(TextCharset charset, std::shared_ptr<TranscriptStore::CharsetMeasure> round,
                  qint64 fromByte, bool cancelled);
    void checkCharsetAction(TextCharset charset);
    // Lets a job that has ended go, outside its own call.
    static void release(std::unique_ptr<TranscriptJob>& job);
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
    QAction* saveAction_ = nullptr;
    std::unique_ptr<TranscriptJob> switchJob_;
    std::unique_ptr<TranscriptJob> saveJob_;
    // The sums gathered so far for the set being switched to, and the rounds taken.
    TranscriptStore::CharsetMeasure pendingMeasure_;
    TextCharset pendingCharset_ = TextCharset::Utf8;
    int switchRounds_ = 0;
    std::function<QString()> chooser_;
    bool follow_ = true;
};
