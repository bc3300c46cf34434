#include "TranscriptView.h"

#include "TranscriptJob.h"
#include "TranscriptTextModel.h"
#include "ViewFont.h"

#include <QAction>
#include <QActionGroup>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>

#include <algorithm>

TranscriptView::TranscriptView(QWidget* parent)
    : TextView(std::make_unique<TranscriptTextModel>(), parent)
{
    // The transcript always wraps at the width of the view, so it has no horizontal bar.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrap(true);
    // The system's fixed font: the transcript is read at length, and that is the font the user
    // chose for such text.
    setFont(ViewFont(QString(), 13));

    menu_ = new QMenu(this);
    QAction* copy = menu_->addAction(tr("Copy"), this, &TranscriptView::copySelection);
    copy->setShortcut(QKeySequence::Copy);
    menu_->addSeparator();
    charsetGroup_ = new QActionGroup(this);
    for (const TextCharset set : allTextCharsets()) {
        QAction* action = menu_->addAction(textCharsetName(set));
        action->setCheckable(true);
        action->setChecked(set == charset());
        action->setData(int(set));
        charsetGroup_->addAction(action);
        connect(action, &QAction::triggered, this, [this, set] { switchCharset(set); });
    }
    menu_->addSeparator();
    saveAction_ = menu_->addAction(tr("Save transcript…"), this, &TranscriptView::saveWithDialogue);
    menu_->addAction(tr("Clear"), this, &TranscriptView::clear);
    setPopupMenu(menu_);
}

TranscriptView::~TranscriptView()
{
    // The jobs stop and their threads are joined before the store they read from goes.
    switchJob_.reset();
    saveJob_.reset();
}

TranscriptTextModel& TranscriptView::transcript()
{
    return static_cast<TranscriptTextModel&>(mutableModel());
}

const TranscriptTextModel& TranscriptView::transcript() const
{
    return static_cast<const TranscriptTextModel&>(model());
}

const TranscriptStore& TranscriptView::store() const
{
    return transcript().store();
}

void TranscriptView::appendServerBytes(QByteArrayView bytes)
{
    transcript().store().appendServerBytes(bytes);
    textAdded();
}

void TranscriptView::appendLine(const QString& line)
{
    transcript().store().appendOwnLine(line);
    textAdded();
}

void TranscriptView::textAdded()
{
    if (follow_)
        requestScroll(textLength());
    scheduleRefresh();
}

void TranscriptView::scrolled()
{
    // Scrolling to the end takes up following again, as in a terminal.
    follow_ = topRow() >= maxTopRow();
}

void TranscriptView::clear()
{
    // A switch under way has nothing left to read: the empty transcript takes the new set at once.
    if (switchJob_) {
        const TextCharset target = pendingCharset_;
        switchJob_.reset();
        transcript().store().setCharset(target);
        checkCharsetAction(target);
        emit charsetChanged(target);
    }
    transcript().store().clear();
    transcript().textReplaced();
    follow_ = true;
    contentReset(true);
}

TextCharset TranscriptView::charset() const
{
    return store().charset();
}

void TranscriptView::setCharset(TextCharset set)
{
    switchJob_.reset();
    if (set == charset()) {
        checkCharsetAction(set);
        return;
    }
    relayout(set, [this, set] { transcript().store().setCharset(set); });
}

void TranscriptView::relayout(TextCharset set, const std::function<void()>& change)
{
    // The row at the top stays at the top, so the reader keeps their place; the selection's
    // cells would now stand for other text, so it is dropped.
    const bool follow = follow_;
    const TranscriptStore::RowPlace place = store().placeOf(RowNumber(topRow()));
    change();
    transcript().textReplaced();
    setSelection(CharOffset(0), CharOffset(0));
    if (follow)
        requestScroll(textLength());
    else
        scrollToRow(store().rowAt(place).value);
    follow_ = follow;
    checkCharsetAction(set);
    changed();
    emit charsetChanged(set);
}

void TranscriptView::checkCharsetAction(TextCharset set)
{
    for (QAction* action : charsetGroup_->actions())
        action->setChecked(action->data().toInt() == int(set));
}

QString TranscriptView::plainText() const
{
    return model().text(CharOffset(0), textLength());
}

bool TranscriptView::saveTo(const QString& path, QString* error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!store().writeUtf8(file)) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void TranscriptView::saveWithDialogue()
{
    const QString path = chooser_ ? chooser_()
                                  : QFileDialog::getSaveFileName(this, tr("Save transcript"),
                                                                 QStringLiteral("transcript.txt"),
                                                                 tr("Text files (*.txt)"));
    if (path.isEmpty())
        return;
    beginSave(path, true);
}

QString TranscriptView::rowsText(qint64 first, qint64 count) const
{
    QString text;
    const qint64 end = std::min(rowCount(), first + count);
    for (qint64 row = std::max<qint64>(0, first); row < end; ++row) {
        const TextRow ref = model().row(row);
        text += model().text(ref.start, ref.start + ref.length);
        text += u'\n';
    }
    return text;
}

qint64 TranscriptView::byteCount() const
{
    return store().byteCount().value;
}

void TranscriptView::setSelection(CellOffset anchor, CellOffset caret)
{
    setSelection(CharOffset(anchor.value), CharOffset(caret.value));
}

CellOffset TranscriptView::endCell() const
{
    return store().endCell();
}

qint64 TranscriptView::columns() const
{
    return store().columns();
}

void TranscriptView::setSavePathChooser(std::function<QString()> chooser)
{
    chooser_ = std::move(chooser);
}

void TranscriptView::resizeEvent(QResizeEvent* event)
{
    const bool follow = follow_;
    TextView::resizeEvent(event);
    if (follow) {
        requestScroll(textLength());
        changed();
    }
    follow_ = follow;
}

CellOffset TranscriptView::takeSelection()
{
    // A selection inside typed text goes as an editor's would. One that touches the server's text
    // cannot, since that text never changes; the key then acts at the selection's end instead of
    // being refused, so that a typed character is not lost and goes where the reader's eye left
    // the selection, as a terminal types at its input whatever is selected above it.
    const CellOffset from(selStart().value);
    const CellOffset to(from.value + selLength());
    if (from == to)
        return CellOffset(caret().value);
    if (transcript().store().isTypedRange(from, to))
        return transcript().store().eraseTypedRange(from, to);
    return to;
}

void TranscriptView::type(const QString& text)
{
    const CellOffset at = takeSelection();
    edited(transcript().store().insertTyped(at, text));
}

void TranscriptView::erase(bool before)
{
    // Backspace and Delete with a selection take the selection, or, where it touches the server's
    // text, only drop it at its end: erasing a character beside it would take what was not asked
    // for.
    const bool selected = selLength() > 0;
    const CellOffset at = takeSelection();
    edited(selected ? at : transcript().store().eraseTyped(at, before));
}

void TranscriptView::edited(CellOffset caret)
{
    transcript().textReplaced();
    setSelStart(CharOffset(caret.value));
    scrollCaret();
}

void TranscriptView::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool command = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter starts a new line of typed text; it must not reach a button that sends a
        // command.
        type(QStringLiteral("\n"));
        event->accept();
        return;
    case Qt::Key_Backspace:
        erase(true);
        event->accept();
        return;
    case Qt::Key_Delete:
        erase(false);
        event->accept();
        return;
    default:
        break;
    }
    const QString text = event->text();
    const bool printable = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.isPrint() || c.isSurrogate();
    });
    if (!command && printable) {
        type(text);
        event->accept();
        return;
    }
    TextView::keyPressEvent(event);
}
