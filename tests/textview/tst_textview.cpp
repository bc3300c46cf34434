#include "LogSaver.h"
#include "LogStore.h"
#include "LogView.h"
#include "TextSafety.h"
#include "TextViewAccessible.h"
#include "TranscriptView.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

// The shared text view through both of its models, the log's and the transcript's, in one data
// table: the same text is put into each, and what the keyboard, the mouse and a screen reader see
// of it must agree with what the model shows.
class TestTextView : public QObject
{
    Q_OBJECT

private slots:
    void wordMoves_data() { addModels(); }
    void wordMoves();
    void doubleClickSelectsWord_data() { addModels(); }
    void doubleClickSelectsWord();
    void readerSeesTextCaretAndSelection_data() { addModels(); }
    void readerSeesTextCaretAndSelection();
    void readerLinesAreWrappedRows_data() { addModels(); }
    void readerLinesAreWrappedRows();
    void copyAndSaveKeepOnlySafeCharacters_data() { addModels(); }
    void copyAndSaveKeepOnlySafeCharacters();

private:
    void addModels();
    // A view of either program showing Lines, each as one line, at Columns columns.
    void makeView(const QString& model, const QList<QByteArray>& lines, int columns);
    CharOffset find(const QString& needle) const;
    QString wholeText() const;
    QAccessibleTextInterface* reader() const;
    // What Save writes, through the program's own saving.
    QString saved();

    std::unique_ptr<LogStore> store_;
    std::unique_ptr<TextView> view_;
};

void TestTextView::addModels()
{
    QTest::addColumn<QString>("model");
    QTest::newRow("log") << QStringLiteral("log");
    QTest::newRow("transcript") << QStringLiteral("transcript");
}

void TestTextView::makeView(const QString& model, const QList<QByteArray>& lines, int columns)
{
    view_.reset();
    store_.reset();
    if (model == QLatin1String("log")) {
        store_ = std::make_unique<LogStore>();
        auto* log = new LogView(*store_);
        view_.reset(log);
        log->setWordWrap(true);
        for (const QByteArray& line : lines) {
            store_->append(QStringLiteral("D"), "T", 0, false, line);
            log->contentAdded();
        }
    } else {
        auto* transcript = new TranscriptView;
        view_.reset(transcript);
        for (const QByteArray& line : lines)
            transcript->appendServerBytes(line + "\r\n");
    }
    view_->resize(400, 300);
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    const int frame = view_->width() - view_->viewport()->width();
    view_->resize(frame + int(std::ceil(columns * view_->grid().cellWidth)), 300);
    QCoreApplication::processEvents();
    QCOMPARE(view_->visibleColumns(), columns);
    view_->scrollToRow(0);
}

QString TestTextView::wholeText() const
{
    return view_->model().text(CharOffset(0), view_->textLength());
}

CharOffset TestTextView::find(const QString& needle) const
{
    const qsizetype at = wholeText().indexOf(needle);
    return CharOffset(at);
}

QAccessibleTextInterface* TestTextView::reader() const
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view_.get());
    return iface ? iface->textInterface() : nullptr;
}

void TestTextView::wordMoves()
{
    QFETCH(QString, model);
    makeView(model, {"alpha beta_gamma, delta", "epsilon"}, 60);
    // The log puts a title line before each entry, the transcript nothing: the line after
    // "delta" starts right after its line break either way.
    view_->setFocus();
    view_->setSelStart(find(QStringLiteral("alpha")));
    QTest::keyClick(view_.get(), Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(view_->caret(), find(QStringLiteral("beta_gamma")));
    QTest::keyClick(view_.get(), Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(view_->caret(), find(QStringLiteral(", delta")));
    QTest::keyClick(view_.get(), Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(view_->caret(), find(QStringLiteral("delta")));
    // The line break is a stop of its own; the next move goes into the next line.
    QTest::keyClick(view_.get(), Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(view_->caret(), find(QStringLiteral("delta")) + 5);
    QTest::keyClick(view_.get(), Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(view_->caret(), find(QStringLiteral("delta")) + 6);

    QTest::keyClick(view_.get(), Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(view_->caret(), find(QStringLiteral("delta")) + 5);
    QTest::keyClick(view_.get(), Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(view_->caret(), find(QStringLiteral("delta")));
    // Shift extends the selection by words.
    QTest::keyClick(view_.get(), Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(view_.get(), Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(view_->selectedText(), QStringLiteral("beta_gamma, "));
}

void TestTextView::doubleClickSelectsWord()
{
    QFETCH(QString, model);
    makeView(model, {"alpha beta_gamma, delta"}, 60);
    const CharOffset word = find(QStringLiteral("beta_gamma"));
    const QRect cell = view_->cellRect(word + 3);
    QVERIFY(!cell.isNull());
    QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, cell.center() - QPoint(1, 0));
    QCOMPARE(view_->selectedText(), QStringLiteral("beta_gamma"));
    QCOMPARE(view_->caret(), word + 10);
}

void TestTextView::readerSeesTextCaretAndSelection()
{
    QFETCH(QString, model);
    makeView(model, {"first line", "second line", "third line"}, 60);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view_.get());
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->state().multiLine);
    // The log is read-only; the transcript may be typed in.
    QCOMPARE(bool(iface->state().readOnly), model == QLatin1String("log"));
    QAccessibleTextInterface* t = reader();
    QVERIFY(t);
    QCOMPARE(t->text(0, t->characterCount()), wholeText());
    QCOMPARE(iface->text(QAccessible::Value), wholeText());

    const CharOffset second = find(QStringLiteral("second"));
    view_->setSelection(second, second + 6);
    QCOMPARE(t->cursorPosition(), int(second.value + 6));
    QCOMPARE(t->selectionCount(), 1);
    int from = -1;
    int to = -1;
    t->selection(0, &from, &to);
    QCOMPARE(t->text(from, to), QStringLiteral("second"));
    QCOMPARE(t->textAtOffset(t->cursorPosition(), QAccessible::LineBoundary, &from, &to),
             QStringLiteral("second line\n"));
    QCOMPARE(t->textAtOffset(int(second.value + 2), QAccessible::WordBoundary, &from, &to),
             QStringLiteral("second"));

    // The reader moves the caret and the selection of the view.
    t->setCursorPosition(int(second.value + 2));
    QCOMPARE(view_->caret(), second + 2);
    t->setSelection(0, int(second.value), int(second.value + 11));
    QCOMPARE(view_->selectedText(), QStringLiteral("second line"));
    t->removeSelection(0);
    QCOMPARE(view_->selLength(), qint64(0));
}

void TestTextView::readerLinesAreWrappedRows()
{
    QFETCH(QString, model);
    makeView(model, {"the quick brown fox jumps over the lazy dog"}, 12);
    QAccessibleTextInterface* t = reader();
    QVERIFY(t);
    const CharOffset line = find(QStringLiteral("the quick"));
    const qint64 firstRow = view_->rowOf(line);
    const qint64 lastRow = view_->rowOf(line + 43);
    QVERIFY(lastRow - firstRow >= 3);
    for (qint64 r = firstRow; r <= lastRow; ++r) {
        const TextRow row = view_->model().row(r);
        const QString expected =
            view_->model().text(row.start, row.start + row.length + (row.continues ? 0 : 1));
        int from = -1;
        int to = -1;
        QCOMPARE(t->textAtOffset(int(row.start.value), QAccessible::LineBoundary, &from, &to),
                 expected);
        QCOMPARE(from, int(row.start.value));
        QCOMPARE(to, int(row.start.value) + int(expected.size()));
        QVERIFY(expected.size() <= 13);
        if (r < lastRow) {
            QCOMPARE(
                t->textAfterOffset(int(row.start.value), QAccessible::LineBoundary, &from, &to),
                [&] {
                    const TextRow next = view_->model().row(r + 1);
                    return view_->model().text(next.start,
                                               next.start + next.length + (next.continues ? 0 : 1));
                }());
        }
    }
}

QString TestTextView::saved()
{
    if (store_) {
        LogSaver saver(*store_);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        if (!saver.begin(out))
            return QString();
        for (int step = 0; step < 100 && !saver.done(); ++step) {
            if (!saver.step(out, QDeadlineTimer(1000)))
                return QString();
        }
        return QString::fromUtf8(out.data());
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.txt"));
    if (!static_cast<TranscriptView*>(view_.get())->saveTo(path, nullptr))
        return QString();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Traffic is untrusted: Copy and Save give the soft hyphen as itself, but never a raw control, a
// bidirectional override or a zero-width character, which would act on a terminal or an editor.
void TestTextView::copyAndSaveKeepOnlySafeCharacters()
{
    QFETCH(QString, model);
    // In UTF-8 for the transcript; the log reads Windows-1252 by default, where the bytes that
    // the set leaves undefined (81, 9D) have no character, and its UTF-8 decoding is left to its
    // own tests.
    const QByteArray line = model == QLatin1String("log")
                                ? QByteArray("soft\xADhyphen \x1B[31m red \x81 \x9D end")
                                : QByteArray("soft\xC2\xADhyphen \x1B[31m red \xC2\x9B"
                                             "2J \xE2\x80\xAE \xE2\x80\x8B \xE2\x80\xA8 end");
    makeView(model, {line}, 60);
    view_->selectAll();
    const QString copied = view_->selectedText();
    const QString written = saved();
    QVERIFY(!written.isEmpty());
    for (const QString& text : {copied, written}) {
        QVERIFY2(text.contains(QStringLiteral("soft\u00ADhyphen")), qPrintable(text));
        for (const QChar c : text) {
            QVERIFY2(c == u'\n' || IsSafeCharacter(c.unicode()),
                     qPrintable(QString::number(c.unicode(), 16)));
        }
        QVERIFY(text.endsWith(QStringLiteral("end\n")));
    }
}

QTEST_MAIN(TestTextView)
#include "tst_textview.moc"
