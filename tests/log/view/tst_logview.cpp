#include "LogStore.h"
#include "LogView.h"
#include "TLog.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QScrollBar>
#include <QTest>

// The caret on wrapped rows, as in any text view: Home and End stay on the row the caret is
// shown on, Shift+End selects to that row's end only, and a click past a row's end puts the caret
// there, not at the start of the next row.
class TestLogView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void homeEndOnVisualRows_data();
    void homeEndOnVisualRows();
    void clickPastRowEnd();
    void downKeepsColumnAcrossRows();
    void caretScrolledIntoViewAndTopKeptOnResize();
    void paintKeepsWhatTheTopShows();
    void entriesAddedKeepOrFollowTheCaret();
    void fontFollowsSubstitutes();
    void logWindowOuterSize_data();
    void logWindowOuterSize();

private:
    CharOffset bodyStart() const { return store_->lineStart(LineIndex(1)); }
    qint64 caretRow() const { return view_->rowOf(view_->caret()); }

    LogStore* store_ = nullptr;
    LogView* view_ = nullptr;
};

// Twelve columns: "the quick brown fox jumps over" wraps as "the quick |brown fox |jumps over",
// and the 30-letter run as 12 + 12 + 6.
static const QByteArray kWords = "the quick brown fox jumps over";
static const QByteArray kRun(30, 'r');

void TestLogView::init()
{
    store_ = new LogStore;
    view_ = new LogView(*store_);
    view_->setWordWrap(true);
    view_->resize(400, 300);
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_));
    const int frame = view_->width() - view_->viewport()->width();
    view_->resize(frame + int(std::ceil(12 * view_->grid().cellWidth)), 300);
    QCoreApplication::processEvents();
    QCOMPARE(view_->visibleColumns(), 12);
}

void TestLogView::cleanup()
{
    delete view_;
    delete store_;
    view_ = nullptr;
    store_ = nullptr;
}

void TestLogView::homeEndOnVisualRows_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("rowStart");
    QTest::addColumn<qint64>("rowEnd");
    QTest::newRow("words, first row") << kWords << qint64(3) << qint64(0) << qint64(10);
    QTest::newRow("words, middle row") << kWords << qint64(12) << qint64(10) << qint64(20);
    QTest::newRow("words, last row") << kWords << qint64(21) << qint64(20) << qint64(30);
    QTest::newRow("run, first row") << kRun << qint64(5) << qint64(0) << qint64(12);
    QTest::newRow("run, middle row") << kRun << qint64(12) << qint64(12) << qint64(24);
    QTest::newRow("run, last row") << kRun << qint64(29) << qint64(24) << qint64(30);
    QTest::newRow("blanks hang past the edge")
        << QByteArray("abcdefghijkl   mno") << qint64(3) << qint64(0) << qint64(12);
}

void TestLogView::homeEndOnVisualRows()
{
    QFETCH(QByteArray, data);
    QFETCH(qint64, from);
    QFETCH(qint64, rowStart);
    QFETCH(qint64, rowEnd);
    store_->append(QStringLiteral("D"), "T", 0, false, data);
    view_->contentAdded();
    const CharOffset body = bodyStart();
    view_->setSelStart(body + from);
    const qint64 row = caretRow();

    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(view_, Qt::Key_End);
        QCOMPARE(view_->caret(), body + rowEnd);
    }
    QTest::keyClick(view_, Qt::Key_Home);
    QCOMPARE(view_->caret(), body + rowStart);
    QCOMPARE(caretRow(), row);
    QTest::keyClick(view_, Qt::Key_Home);
    QCOMPARE(view_->caret(), body + rowStart);

    QTest::keyClick(view_, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(view_->selStart(), body + rowStart);
    QCOMPARE(view_->selLength(), rowEnd - rowStart);
    QTest::keyClick(view_, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(view_->selLength(), rowEnd - rowStart);
}

void TestLogView::clickPastRowEnd()
{
    store_->append(QStringLiteral("D"), "T", 0, false, kRun);
    view_->contentAdded();
    view_->scrollToRow(0);
    const LogPainter::Grid& grid = view_->grid();
    // Row 1 is the run's first row; a click right of the grid lands at its end.
    const QPoint pastEnd(view_->viewport()->width() - 1, grid.cellHeight + grid.cellHeight / 2);
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, pastEnd);
    QCOMPARE(view_->caret(), bodyStart() + 12);
    QTest::keyClick(view_, Qt::Key_Home);
    QCOMPARE(view_->caret(), bodyStart());
    // Past the end of a line's last row the caret goes to the line's end, not beyond.
    const QPoint pastLast(view_->viewport()->width() - 1,
                          3 * grid.cellHeight + grid.cellHeight / 2);
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, pastLast);
    QCOMPARE(view_->caret(), bodyStart() + 30);
    const QPoint pastTitle(view_->viewport()->width() - 1, grid.cellHeight / 2);
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, pastTitle);
    QCOMPARE(view_->caret(), CharOffset(store_->lineLength(LineIndex(0))));
}

void TestLogView::downKeepsColumnAcrossRows()
{
    store_->append(QStringLiteral("D"), "T", 0, false, kWords);
    view_->contentAdded();
    const CharOffset body = bodyStart();
    view_->setSelStart(body + 8);
    QTest::keyClick(view_, Qt::Key_Down);
    QCOMPARE(view_->caret(), body + 18);
    QTest::keyClick(view_, Qt::Key_Down);
    QCOMPARE(view_->caret(), body + 28);
    QTest::keyClick(view_, Qt::Key_Up);
    QTest::keyClick(view_, Qt::Key_Up);
    QCOMPARE(view_->caret(), body + 8);
}

// Far into a log whose rows are not laid out yet, a scroll to the caret shows the caret, and a
// resize keeps the first character of the top row at the top.
void TestLogView::caretScrolledIntoViewAndTopKeptOnResize()
{
    for (int i = 0; i < 3000; ++i) {
        store_->append(QStringLiteral("D"), "T", 0, i % 4 == 3,
                       kWords.left(5 + i % 25) + " " + QByteArray::number(i));
    }
    view_->contentAdded();
    for (const int entry : {2000, 10, 2999, 1500}) {
        view_->setSelStart(store_->entryFirstChar(entry) + 4);
        view_->scrollCaret();
        // Painting lays out the rows in view; the caret must still be among them.
        view_->viewport()->repaint();
        const qint64 top = view_->topRow();
        const qint64 row = caretRow();
        QVERIFY2(row >= top && row < top + view_->visibleRows(),
                 qPrintable(QString::number(entry)));
    }
    view_->scrollToRow(view_->rowCount() / 3);
    const CharOffset topOffset = view_->offsetAtRow(view_->topRow(), 0);
    for (const int width : {300, 170, 450}) {
        view_->resize(width, 300);
        QCoreApplication::processEvents();
        QCOMPARE(view_->rowOf(topOffset), view_->topRow());
    }
}

// With the caret far above the view, painting must not lay out the caret's rows, which would move
// the rows in view under the reader.
void TestLogView::paintKeepsWhatTheTopShows()
{
    for (int i = 0; i < 2000; ++i)
        store_->append(QStringLiteral("D"), "T", 0, false, kWords + " " + QByteArray::number(i));
    view_->contentAdded();
    view_->activateWindow();
    view_->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(view_));
    QVERIFY(view_->hasFocus());
    view_->scrollToRow(view_->rowOf(store_->entryFirstChar(1500)));
    view_->viewport()->repaint();
    // The caret goes far above the view, to rows that have not been laid out.
    view_->setSelStart(store_->entryFirstChar(1000) + 2);
    const CharOffset shown = view_->offsetAtRow(view_->topRow(), 0);
    view_->viewport()->repaint();
    QCOMPARE(view_->offsetAtRow(view_->topRow(), 0), shown);
}

// The view only reads the store and is told of new entries: without following the tail, the caret
// stays where the reader put it and is kept in view; following it, the caret and the view go to
// the end. Either way the scroll bars catch up on a later turn of the event loop.
void TestLogView::entriesAddedKeepOrFollowTheCaret()
{
    // Unwrapped, a row is a line, so that the rows of the end are exact before they are painted.
    view_->setWordWrap(false);
    for (int i = 0; i < 300; ++i)
        store_->append(QStringLiteral("D"), "T", 0, false, kWords + " " + QByteArray::number(i));
    view_->contentAdded();
    const CharOffset kept = store_->entryFirstChar(150) + 3;
    view_->setSelStart(kept);
    view_->scrollToRow(0);
    for (int i = 0; i < 50; ++i) {
        store_->append(QStringLiteral("D"), "T", 0, false, kWords);
        view_->entriesAdded(false);
    }
    QCOMPARE(view_->caret(), kept);
    QCOMPARE(view_->selLength(), qint64(0));
    const qint64 keptRow = view_->rowOf(kept);
    QVERIFY(view_->topRow() <= keptRow && keptRow < view_->topRow() + view_->visibleRows());
    QVERIFY(view_->rowOf(view_->textLength()) >= view_->topRow() + view_->visibleRows());

    QCoreApplication::processEvents();
    const int maximumBefore = view_->verticalScrollBar()->maximum();
    for (int i = 0; i < 50; ++i) {
        store_->append(QStringLiteral("D"), "T", 0, false, kWords);
        view_->entriesAdded(true);
    }
    QCOMPARE(view_->caret(), view_->textLength());
    QCOMPARE(view_->selLength(), qint64(0));
    QCOMPARE(view_->topRow(), view_->rowOf(view_->textLength()) - view_->visibleRows() + 1);
    // The bars are set by the refresh, which waits for the event loop.
    QCOMPARE(view_->verticalScrollBar()->maximum(), maximumBefore);
    QTRY_COMPARE(view_->verticalScrollBar()->value(), view_->verticalScrollBar()->maximum());
    QVERIFY(view_->verticalScrollBar()->maximum() > maximumBefore);
}

// Where "Courier New" is missing, the view takes whichever fixed-pitch family the program has
// installed as its substitute.
void TestLogView::fontFollowsSubstitutes()
{
    const QString courier = QStringLiteral("Courier New");
    if (QFontDatabase::families().contains(courier))
        QSKIP("the machine has the font itself");
    QStringList fixed;
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family))
            fixed << family;
    }
    if (fixed.size() < 2)
        QSKIP("needs two fixed-pitch families to tell them apart");
    const QStringList before = QFont::substitutes(courier);
    for (const QString& family : fixed.mid(0, 2)) {
        QFont::removeSubstitutions(courier);
        QFont::insertSubstitution(courier, family);
        LogStore store;
        LogView view(store);
        QCOMPARE(QFontInfo(view.font()).family(), family);
        QCOMPARE(view.font().pixelSize(), 11);
    }
    QFont::removeSubstitutions(courier);
    QFont::insertSubstitutions(courier, before);
}

void TestLogView::logWindowOuterSize_data()
{
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("client");
    QTest::newRow("no frame") << QMargins() << QSize(518, 606);
    QTest::newRow("title bar and borders") << QMargins(4, 23, 4, 4) << QSize(510, 579);
    QTest::newRow("uneven") << QMargins(1, 30, 3, 8) << QSize(514, 568);
    QTest::newRow("absurd frame") << QMargins(600, 0, 0, 700) << QSize(1, 1);
}

// The window's outer size, frame included, is 518 x 606: the area inside shrinks by the frame.
void TestLogView::logWindowOuterSize()
{
    QFETCH(QMargins, frame);
    QFETCH(QSize, client);
    QCOMPARE(TLog::ClientSizeFor(QSize(518, 606), frame), client);
}

QTEST_MAIN(TestLogView)
#include "tst_logview.moc"
