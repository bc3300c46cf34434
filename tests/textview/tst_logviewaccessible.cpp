#include "LogStore.h"
#include "LogView.h"
#include "TextViewAccessible.h"

#include <QAccessible>
#include <QTest>

#include <vector>

// The log view as a screen reader reads it, through Qt's accessibility API only: a read-only
// multi-line text whose window holds the visible lines and the caret's line, with the caret and
// the selection in window offsets, and the events that tell a reader that they moved.
class TestTextViewAccessible : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void smallLogIsWholeText();
    void caretLineAndSelection();
    void windowFollowsScrolledView();
    void farCaretGetsItsLine();
    void setCursorAndSelectionFromReader();
    void caretMoveIsAnnounced();

private:
    void fill(int entries);
    QAccessibleTextInterface* text() const;

    LogStore* store_ = nullptr;
    LogView* view_ = nullptr;
};

static std::vector<QAccessible::Event> events;

static void recordEvent(QAccessibleEvent* event)
{
    events.push_back(event->type());
}

void TestTextViewAccessible::init()
{
    store_ = new LogStore;
    view_ = new LogView(*store_);
    view_->resize(500, 300);
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_));
}

void TestTextViewAccessible::cleanup()
{
    delete view_;
    delete store_;
    view_ = nullptr;
    store_ = nullptr;
}

void TestTextViewAccessible::fill(int entries)
{
    for (int i = 0; i < entries; ++i) {
        store_->append(QStringLiteral("D"), "From Local", 0, false,
                       "line " + QByteArray::number(i) + " of the log");
        view_->contentAdded();
    }
}

QAccessibleTextInterface* TestTextViewAccessible::text() const
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view_);
    return iface ? iface->textInterface() : nullptr;
}

void TestTextViewAccessible::smallLogIsWholeText()
{
    fill(3);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view_);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->state().readOnly);
    QVERIFY(iface->state().multiLine);
    QAccessibleTextInterface* t = iface->textInterface();
    QVERIFY(t);
    view_->selectAll();
    const QString all = view_->selectedText();
    QCOMPARE(t->characterCount(), int(all.size()));
    QCOMPARE(t->text(0, t->characterCount()), all);
    QCOMPARE(iface->text(QAccessible::Value), all);
}

void TestTextViewAccessible::caretLineAndSelection()
{
    fill(3);
    QAccessibleTextInterface* t = text();
    const CharOffset line4 = store_->lineStart(LineIndex(4));
    view_->setSelection(line4 + 2, line4 + 9);
    QCOMPARE(t->cursorPosition(), int(line4.value + 9));
    int from = -1;
    int to = -1;
    QCOMPARE(t->textAtOffset(t->cursorPosition(), QAccessible::LineBoundary, &from, &to),
             store_->line(LineIndex(4)) + QLatin1Char('\n'));
    QCOMPARE(from, int(line4.value));
    QCOMPARE(t->selectionCount(), 1);
    t->selection(0, &from, &to);
    QCOMPARE(from, int(line4.value + 2));
    QCOMPARE(to, int(line4.value + 9));
    QCOMPARE(t->text(from, to), view_->selectedText());
    view_->setSelStart(line4);
    QCOMPARE(t->selectionCount(), 0);
}

// Far down a log of many lines the window starts at the first visible line, holds every visible
// line whole, and stays far below what an int could not count.
void TestTextViewAccessible::windowFollowsScrolledView()
{
    fill(3000);
    view_->setSelStart(store_->entryFirstChar(2000));
    view_->scrollCaret();
    const qint64 top = view_->topRow();
    QVERIFY(top > 1000);
    QAccessibleTextInterface* t = text();
    const QString shown = t->text(0, t->characterCount());
    QVERIFY(t->characterCount() < 100000);
    QString visible;
    for (qint64 r = top; r < top + view_->visibleRows(); ++r)
        visible += store_->line(LineIndex(r)) + QLatin1Char('\n');
    QVERIFY(shown.startsWith(visible));
    const int caret = t->cursorPosition();
    QVERIFY(caret >= 0);
    int from = -1;
    int to = -1;
    QCOMPARE(t->textAtOffset(caret, QAccessible::LineBoundary, &from, &to),
             store_->line(store_->lineAt(view_->caret())) + QLatin1Char('\n'));
}

void TestTextViewAccessible::farCaretGetsItsLine()
{
    // Two lines longer than the window: the caret in the first, the view at the end of the second.
    store_->append(QStringLiteral("D"), "T", 0, false,
                   QByteArray(int(TextViewAccessible::kWindowChars), 'a'));
    view_->contentAdded();
    store_->append(QStringLiteral("D"), "T", 0, false,
                   QByteArray(int(TextViewAccessible::kWindowChars), 'b'));
    view_->contentAdded();
    view_->setSelStart(store_->lineStart(LineIndex(1)) + 10);
    view_->scrollToRow(view_->rowCount());
    QAccessibleTextInterface* t = text();
    QVERIFY(t->characterCount() <= int(TextViewAccessible::kWindowChars));
    const int caret = t->cursorPosition();
    QVERIFY(caret >= 0);
    QCOMPARE(t->text(caret, caret + 3), QStringLiteral("aaa"));
}

void TestTextViewAccessible::setCursorAndSelectionFromReader()
{
    fill(3);
    QAccessibleTextInterface* t = text();
    t->setCursorPosition(5);
    QCOMPARE(view_->caret(), CharOffset(5));
    t->setSelection(0, 2, 7);
    QCOMPARE(view_->selStart(), CharOffset(2));
    QCOMPARE(view_->selLength(), qint64(5));
    t->removeSelection(0);
    QCOMPARE(view_->selLength(), qint64(0));
}

void TestTextViewAccessible::caretMoveIsAnnounced()
{
    fill(3);
    QAccessible::setActive(true);
    if (!QAccessible::isActive())
        QSKIP("the platform has no accessibility bridge to deliver events to");
    QAccessible::installUpdateHandler(&recordEvent);
    events.clear();
    view_->setSelStart(CharOffset(4));
    view_->setSelection(CharOffset(4), CharOffset(8));
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::setActive(false);
    QVERIFY(std::count(events.begin(), events.end(), QAccessible::TextCaretMoved) >= 2);
    QVERIFY(std::count(events.begin(), events.end(), QAccessible::TextSelectionChanged) >= 1);
}

QTEST_MAIN(TestTextViewAccessible)
#include "tst_logviewaccessible.moc"
