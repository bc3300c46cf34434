#include "TranscriptView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "TextPosition.h"

using namespace Qt::StringLiterals;

class tst_TranscriptView : public QObject
{
    Q_OBJECT

private slots:
    void followsNewestUntilScrolledUp();
    void mouseSelectionAndCopy();
    void selectAllCopiesTheShownText();
    void contextMenuChoosesCharset();
    void charsetKeepsTheReadersPlace();
    void contextMenuClears();
    void contextMenuSaves();
    void saveFailureLeavesNothingBehind();
    void paintsLongLineAndMarks();
    void enterStaysInTheTranscript();
    void typingAroundServerText();
    void typedRunsWrapAndErase();
    void keysOverASelection_data();
    void keysOverASelection();
    void wordEdgesCountCells();
    void largeSwitchKeepsTheOldSetUntilDone();
    void cancelledSwitchKeepsTheOldSet();
    void clearDuringASwitchTakesTheNewSet();
    void saveRunsInTheBackground();
    void cancelledSaveLeavesTheOldFile();
};

namespace {

void showSized(TranscriptView& view)
{
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
}

QAction* actionNamed(const TranscriptView& view, const QString& text)
{
    for (QAction* action : view.contextMenu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

void tst_TranscriptView::followsNewestUntilScrolledUp()
{
    TranscriptView view;
    showSized(view);
    for (int i = 0; i < 100; ++i)
        view.appendLine(QStringLiteral("line %1").arg(i));
    QVERIFY(view.followsNewest());
    QCOMPARE(view.topRow(), view.rowCount() - view.visibleRows());

    view.scrollToRow(10);
    QVERIFY(!view.followsNewest());
    view.appendServerBytes("more\r\n");
    QCOMPARE(view.topRow(), qint64(10));

    view.scrollToRow(view.rowCount());
    QVERIFY(view.followsNewest());
    view.appendServerBytes("and more\r\n");
    QCOMPARE(view.topRow(), view.rowCount() - view.visibleRows());
}

void tst_TranscriptView::mouseSelectionAndCopy()
{
    TranscriptView view;
    showSized(view);
    view.appendServerBytes("+OK first\r\nsecond line\r\n");
    QTest::qWait(50);
    // Scrolled to the top, so that the rows sit at known places.
    view.scrollToRow(0);
    const QFontMetricsF metrics(view.font());
    const qreal cell = metrics.horizontalAdvance(QLatin1Char('M'));
    const int rowHeight = int(std::ceil(metrics.height()));
    // Points on the left edge of a cell, where a click puts the caret before that cell.
    const QPoint from(int(std::ceil(4 * cell)), rowHeight / 2);
    const QPoint to(int(std::ceil(6 * cell)), rowHeight + rowHeight / 2);
    QWidget* viewport = view.viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), viewport->mapToGlobal(QPointF(to)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    QCOMPARE(view.selectedText(), QStringLiteral("first\nsecond"));

    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("first\nsecond"));
}

void tst_TranscriptView::selectAllCopiesTheShownText()
{
    TranscriptView view;
    view.appendLine(QStringLiteral("Cli: RETR 1"));
    view.appendServerBytes("+OK\r\n\xe2\x80\xae\xd0\xb0\xff\r\n.\r\n");
    view.selectAll();
    const QString shown = QStringLiteral("Cli: RETR 1\n+OK\n<U+202E>а\\xFF\n.\n");
    QCOMPARE(view.selectedText(), shown);
    QCOMPARE(view.plainText(), shown);
}

void tst_TranscriptView::contextMenuChoosesCharset()
{
    TranscriptView view;
    QSignalSpy changed(&view, &TranscriptView::charsetChanged);
    view.appendServerBytes("\xf0\xd2\xc9\r\n");
    QVERIFY(actionNamed(view, QStringLiteral("UTF-8"))->isChecked());

    QAction* koi8 = actionNamed(view, QStringLiteral("KOI8-R"));
    QVERIFY(koi8);
    koi8->trigger();
    QCOMPARE(view.charset(), TextCharset::Koi8R);
    QVERIFY(koi8->isChecked());
    QVERIFY(!actionNamed(view, QStringLiteral("UTF-8"))->isChecked());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(view.plainText(), QStringLiteral("При\n"));

    // Setting it from outside keeps the menu in step.
    view.setCharset(TextCharset::Windows1251);
    QVERIFY(actionNamed(view, QStringLiteral("Windows-1251"))->isChecked());
    QCOMPARE(view.plainText(), QStringLiteral("рТЙ\n"));
    QCOMPARE(changed.size(), 2);
}

void tst_TranscriptView::charsetKeepsTheReadersPlace()
{
    TranscriptView view;
    showSized(view);
    for (int i = 0; i < 2000; ++i)
        view.appendServerBytes(QByteArray("line ") + QByteArray::number(i) +
                               " \xcf\xf0\xe8\xe2\xe5\xf2\xcf\xf0\xe8\xe2\r\n");
    // Read as UTF-8 each line takes more rows than in Windows-1251, so keeping the row number
    // alone would move the reader by hundreds of lines.
    const qint64 place = view.rowCount() / 2;
    view.scrollToRow(place);
    const QString before = view.rowsText(view.topRow(), 1);
    view.setCharset(TextCharset::Windows1251);
    QVERIFY(!view.followsNewest());
    const QString after = view.rowsText(view.topRow(), view.visibleRows());
    // The line that was at the top is still in view, now decoded in the new set.
    QVERIFY2(after.contains(before.section(u' ', 0, 1)), qPrintable(before + " / " + after));
    QVERIFY(after.contains(QStringLiteral("При")));
}

void tst_TranscriptView::contextMenuClears()
{
    TranscriptView view;
    view.appendServerBytes("+OK\r\n");
    view.selectAll();
    actionNamed(view, QStringLiteral("Clear"))->trigger();
    QCOMPARE(view.plainText(), QString());
    QCOMPARE(view.rowCount(), qint64(1));
    QCOMPARE(view.selectedText(), QString());
}

void tst_TranscriptView::contextMenuSaves()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("transcript.txt"));
    TranscriptView view;
    view.setSavePathChooser([&path] { return path; });
    view.setCharset(TextCharset::Windows1251);
    view.appendServerBytes("+OK \xcf\xf0\xe8\x98\r\n");
    view.appendLine(QStringLiteral("<<<<<< Команда исполнена >>>>>>"));
    QSignalSpy saved(&view, &TranscriptView::saveFinished);
    actionNamed(view, QStringLiteral("Save transcript…"))->trigger();
    QVERIFY(saved.wait(10000));
    QCOMPARE(saved.at(0).at(1).toBool(), true);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()),
             QStringLiteral("+OK При\\x98\n<<<<<< Команда исполнена >>>>>>\n"));
}

void tst_TranscriptView::saveFailureLeavesNothingBehind()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing/transcript.txt"));
    TranscriptView view;
    view.appendServerBytes("+OK\r\n");
    QString error;
    QVERIFY(!view.saveTo(path, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(path));
}

void tst_TranscriptView::paintsLongLineAndMarks()
{
    TranscriptView view;
    showSized(view);
    view.appendServerBytes(QByteArray(4 << 20, 'x'));
    view.appendServerBytes("\x01\xff\xe2\x80\xae\r\n");
    QVERIFY(view.rowCount() > (4 << 20) / view.columns());
    const QImage top = view.grab().toImage();
    view.scrollToRow(view.rowCount() / 2);
    const QImage middle = view.grab().toImage();
    QVERIFY(!top.isNull() && !middle.isNull());
    QVERIFY(view.plainText().endsWith(QStringLiteral("x\\x01\\xFF<U+202E>\n")));
}

void tst_TranscriptView::enterStaysInTheTranscript()
{
    QWidget window;
    auto* view = new TranscriptView(&window);
    window.show();
    view->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    QVERIFY(enter.isAccepted());
    // Enter starts a new line of typed text.
    QCOMPARE(view->plainText(), QStringLiteral("\n"));
}

void tst_TranscriptView::typingAroundServerText()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("typed.txt"));
    TranscriptView view;
    showSized(view);
    view.setFocus();
    view.appendServerBytes("+OK ready\r\n");
    view.setSelStart(CharOffset(view.endCell().value));
    QTest::keyClicks(&view, QStringLiteral("hello"));
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClicks(&view, QStringLiteral("world"));
    QTest::keyClick(&view, Qt::Key_Backspace);
    QCOMPARE(view.plainText(), QStringLiteral("+OK ready\nhello\nworl"));

    // What the server sent cannot be erased; typing inside it inserts a run of its own.
    view.setSelStart(CharOffset(4));
    QTest::keyClick(&view, Qt::Key_Backspace);
    QTest::keyClick(&view, Qt::Key_Delete);
    QCOMPARE(view.caret(), CharOffset(4));
    QCOMPARE(view.plainText(), QStringLiteral("+OK ready\nhello\nworl"));
    QTest::keyClicks(&view, QStringLiteral("XY"));
    QCOMPARE(view.caret(), CharOffset(6));
    QCOMPARE(view.plainText(), QStringLiteral("+OK XYready\nhello\nworl"));
    // The typed run stays inside the server's line, on its row.
    QCOMPARE(view.rowsText(0, 3), QStringLiteral("+OK XYready\nhello\nworl\n"));
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_Delete);
    QCOMPARE(view.plainText(), QStringLiteral("+OK Xready\nhello\nworl"));

    // New bytes from the server go to the end, after the typed text.
    view.appendServerBytes("+OK 2 \xd0\xb0\xe2\x80\xae\r\n");
    const QString shown = QStringLiteral("+OK Xready\nhello\nworl+OK 2 а<U+202E>\n");
    QCOMPARE(view.plainText(), shown);
    view.selectAll();
    QCOMPARE(view.selectedText(), shown);
    QVERIFY(view.saveTo(path, nullptr));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), shown);
}

void tst_TranscriptView::typedRunsWrapAndErase()
{
    TranscriptView view;
    showSized(view);
    view.setFocus();
    view.appendServerBytes("+OK\r\n");
    view.setSelStart(CharOffset(view.endCell().value));
    const QString line(int(view.columns()) + 5, u'a');
    QTest::keyClicks(&view, line);
    QCOMPARE(view.plainText(), QStringLiteral("+OK\n") + line);
    // A typed line longer than the view wraps like any other.
    QCOMPARE(view.rowCount(), qint64(3));
    for (int i = 0; i < line.size() + 3; ++i)
        QTest::keyClick(&view, Qt::Key_Backspace);
    // The typed run is gone; the server's line stays.
    QCOMPARE(view.plainText(), QStringLiteral("+OK\n"));
    QCOMPARE(view.rowCount(), qint64(2));
    view.appendServerBytes("+OK again\r\n");
    QCOMPARE(view.plainText(), QStringLiteral("+OK\n+OK again\n"));
}

void tst_TranscriptView::keysOverASelection_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("after");

    // "+OK ready" from the server with "XYZ" typed at cell 4.
    const int letter = Qt::Key_Q;
    QTest::newRow("typing replaces typed text") << 5 << 7 << letter << u"+OK XQready"_s << 6;
    QTest::newRow("selected from its end") << 7 << 5 << letter << u"+OK XQready"_s << 6;
    QTest::newRow("Enter replaces typed text")
        << 4 << 6 << int(Qt::Key_Return) << u"+OK \nZready"_s << 5;
    QTest::newRow("Backspace erases the typed run")
        << 4 << 7 << int(Qt::Key_Backspace) << u"+OK ready"_s << 4;
    QTest::newRow("Delete erases typed text")
        << 5 << 6 << int(Qt::Key_Delete) << u"+OK XZready"_s << 5;
    QTest::newRow("typing over server text goes at the end")
        << 2 << 6 << letter << u"+OK XYQZready"_s << 7;
    QTest::newRow("typing over server text only") << 0 << 3 << letter << u"+OKQ XYZready"_s << 4;
    QTest::newRow("Backspace over server text only drops the selection")
        << 6 << 9 << int(Qt::Key_Backspace) << u"+OK XYZready"_s << 9;
    QTest::newRow("Delete over server text only drops the selection")
        << 9 << 6 << int(Qt::Key_Delete) << u"+OK XYZready"_s << 9;
}

void tst_TranscriptView::keysOverASelection()
{
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(int, after);
    TranscriptView view;
    showSized(view);
    view.setFocus();
    view.appendServerBytes("+OK ready\r\n");
    view.setSelStart(CharOffset(4));
    QTest::keyClicks(&view, QStringLiteral("XYZ"));
    view.setSelection(CellOffset(anchor), CellOffset(caret));
    if (key == Qt::Key_Q)
        QTest::keyClicks(&view, QStringLiteral("Q"));
    else
        QTest::keyClick(&view, Qt::Key(key));
    QCOMPARE(view.plainText(), text + u'\n');
    QCOMPARE(view.caret(), CharOffset(after));
    QCOMPARE(view.selLength(), qint64(0));
}

void tst_TranscriptView::wordEdgesCountCells()
{
    // A character beyond U+FFFF takes one cell, as it shows, and word edges count it as one.
    TranscriptView view;
    showSized(view);
    view.setFocus();
    view.appendServerBytes("x \xf0\x9d\x90\x80\xf0\x9d\x90\x81 cd\r\n");
    view.setSelStart(CharOffset(0));
    QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(view.caret(), CharOffset(2));
    QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(view.caret(), CharOffset(5));
    QTest::keyClick(&view, Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(view.caret(), CharOffset(2));
    view.setSelStart(CharOffset(7));
    QTest::keyClick(&view, Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(view.caret(), CharOffset(5));
    const QRect cell = view.cellRect(CharOffset(6));
    QVERIFY(!cell.isNull());
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(view.selectedText(), u"cd"_s);
    const QRect letter = view.cellRect(CharOffset(3));
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, letter.center());
    QCOMPARE(view.selectedText(), u"𝐀𝐁"_s);
}

namespace {

// Lines that read differently in UTF-8 and Windows-1251, past the size that is switched at once.
void fillLarge(TranscriptView& view, int lines)
{
    for (int i = 0; i < lines; ++i)
        view.appendServerBytes(QByteArray("line ") + QByteArray::number(i) +
                               " \xcf\xf0\xe8\xe2\xe5\xf2 \xd0\x9f\xd1\x80\xd0\xb8 "
                               "0123456789012345678901234567890123456789\r\n");
}

QByteArray fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

// A large transcript is read in the new set on another thread: the old set stays in view, text
// keeps arriving meanwhile, and the layout at the end is the one a switch at once gives.
void tst_TranscriptView::largeSwitchKeepsTheOldSetUntilDone()
{
    TranscriptView view;
    showSized(view);
    TranscriptView reference;
    showSized(reference);
    for (TranscriptView* each : {&view, &reference})
        fillLarge(*each, 40000);
    QSignalSpy changed(&view, &TranscriptView::charsetChanged);

    actionNamed(view, QStringLiteral("Windows-1251"))->trigger();
    QVERIFY(view.charsetSwitching());
    QCOMPARE(view.charset(), TextCharset::Utf8);
    for (TranscriptView* each : {&view, &reference}) {
        each->appendServerBytes("during \xcf\xf0\r\n");
        each->appendLine(QStringLiteral("Cli: STAT"));
    }
    QCOMPARE(changed.size(), 0);
    QVERIFY(changed.wait(20000));

    QVERIFY(!view.charsetSwitching());
    QCOMPARE(view.charset(), TextCharset::Windows1251);
    QVERIFY(actionNamed(view, QStringLiteral("Windows-1251"))->isChecked());
    reference.setCharset(TextCharset::Windows1251);
    QCOMPARE(view.rowCount(), reference.rowCount());
    QCOMPARE(view.endCell(), reference.endCell());
    QCOMPARE(view.plainText(), reference.plainText());
    QVERIFY(view.plainText().contains(QStringLiteral("during Пр\nCli: STAT\n")));
}

void tst_TranscriptView::cancelledSwitchKeepsTheOldSet()
{
    TranscriptView view;
    fillLarge(view, 40000);
    const QString before = view.plainText();
    QSignalSpy changed(&view, &TranscriptView::charsetChanged);

    view.switchCharset(TextCharset::Koi8R);
    QVERIFY(view.charsetSwitching());
    view.cancelCharsetSwitch();

    QVERIFY(!view.charsetSwitching());
    QCoreApplication::processEvents();
    QCOMPARE(changed.size(), 0);
    QCOMPARE(view.charset(), TextCharset::Utf8);
    QVERIFY(actionNamed(view, QStringLiteral("UTF-8"))->isChecked());
    QCOMPARE(view.plainText(), before);

    // Choosing the set in view gives a switch up as well.
    view.switchCharset(TextCharset::Koi8R);
    view.switchCharset(TextCharset::Utf8);
    QVERIFY(!view.charsetSwitching());
    QCOMPARE(view.charset(), TextCharset::Utf8);
}

void tst_TranscriptView::clearDuringASwitchTakesTheNewSet()
{
    TranscriptView view;
    fillLarge(view, 40000);
    QSignalSpy changed(&view, &TranscriptView::charsetChanged);
    view.switchCharset(TextCharset::Windows1251);

    view.clear();

    QVERIFY(!view.charsetSwitching());
    QCOMPARE(view.charset(), TextCharset::Windows1251);
    QCOMPARE(changed.size(), 1);
    view.appendServerBytes("\xcf\xf0\r\n");
    QCOMPARE(view.plainText(), QStringLiteral("Пр\n"));
}

void tst_TranscriptView::saveRunsInTheBackground()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("transcript.txt"));
    TranscriptView view;
    fillLarge(view, 40000);
    const QString expected = view.plainText();
    QSignalSpy saved(&view, &TranscriptView::saveFinished);

    QVERIFY(view.startSave(path));
    QVERIFY(view.saving());
    QVERIFY(!actionNamed(view, QStringLiteral("Save transcript…"))->isEnabled());
    QVERIFY(!view.startSave(path));
    // What comes after the start is not in this save.
    view.appendLine(QStringLiteral("later"));
    QVERIFY(saved.wait(20000));

    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.at(0).at(0).toString(), path);
    QCOMPARE(saved.at(0).at(1).toBool(), true);
    QVERIFY(!view.saving());
    QVERIFY(actionNamed(view, QStringLiteral("Save transcript…"))->isEnabled());
    QCOMPARE(QString::fromUtf8(fileText(path)), expected);

    // A folder that does not exist: the failure is told, nothing is left behind.
    const QString missing = dir.filePath(QStringLiteral("missing/transcript.txt"));
    QVERIFY(view.startSave(missing));
    QVERIFY(saved.wait(20000));
    QCOMPARE(saved.at(1).at(1).toBool(), false);
    QVERIFY(!saved.at(1).at(2).toString().isEmpty());
    QVERIFY(!QFile::exists(missing));
}

void tst_TranscriptView::cancelledSaveLeavesTheOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("transcript.txt"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the old transcript\n");
    }
    TranscriptView view;
    fillLarge(view, 400000);
    QSignalSpy saved(&view, &TranscriptView::saveFinished);

    QVERIFY(view.startSave(path));
    view.cancelSave();
    QVERIFY(saved.wait(20000));

    QCOMPARE(saved.at(0).at(1).toBool(), false);
    QCOMPARE(saved.at(0).at(2).toString(), QString());
    QCOMPARE(fileText(path), QByteArray("the old transcript\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

QTEST_MAIN(tst_TranscriptView)
#include "tst_TranscriptView.moc"
