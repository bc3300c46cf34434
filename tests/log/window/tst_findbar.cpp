#include "FindBar.h"
#include "LogStore.h"
#include "LogView.h"
#include "TLog.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The find bar in the log window, driven by its keys as a user would: the match is selected in
// the view, F3 and Shift+F3 step through the matches, Esc closes the bar and keeps the match.
class TestFindBar : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void findSelectsMatchesInTurn();
    void findAcrossEntriesInHex();
    void escapeClosesAndKeepsTheMatch();
    void notFoundAndBadHexAreSaid();
    void menuItemsOpenTheBarAndChooseTheEncoding();
    void barNeverWidensTheWindow();

private:
    void add(const QByteArray& title, TColor color, const QByteArray& data);
    bool waitForSearch(const std::function<void()>& start);

    QTemporaryDir dir_{QStringLiteral(QT_TESTCASE_BUILDDIR "/spill-XXXXXX")};
    TLog* log_ = nullptr;
};

void TestFindBar::init()
{
    log_ = new TLog;
    SpillSettings settings;
    settings.directory = dir_.path();
    settings.reserveBytes = 0;
    settings.reservePercent = 0;
    log_->SetSpillSettings(settings);
    log_->show();
    QVERIFY(QTest::qWaitForWindowExposed(log_));
}

void TestFindBar::cleanup()
{
    delete log_;
    log_ = nullptr;
}

void TestFindBar::add(const QByteArray& title, TColor color, const QByteArray& data)
{
    log_->EntryTitle = title;
    log_->EntryColor = color;
    log_->AddEntry(data);
}

// Runs Start and waits, for a bounded time, until the search it began has ended.
bool TestFindBar::waitForSearch(const std::function<void()>& start)
{
    QSignalSpy ended(log_->FindBar1, &FindBar::searchEnded);
    start();
    return !ended.isEmpty() || ended.wait(10000);
}

void TestFindBar::findSelectsMatchesInTurn()
{
    add("From Local", 1, "USER ann");
    add("From Remote", 2, "+OK ann is welcome");
    add("From Local", 1, "RETR 1");
    QTest::keyClick(log_->LogWnd, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(log_->FindBar1->isVisible());
    QVERIFY(log_->FindBar1->textEdit()->hasFocus());
    QTest::keyClicks(log_->FindBar1->textEdit(), QStringLiteral("ANN"));

    QVERIFY(waitForSearch([&] { QTest::keyClick(log_->FindBar1->textEdit(), Qt::Key_Return); }));
    QCOMPARE(log_->LogWnd->selectedText(), QStringLiteral("ann"));
    const CharOffset first = log_->LogWnd->selStart();
    QVERIFY(waitForSearch([&] { QTest::keyClick(log_->FindBar1->textEdit(), Qt::Key_F3); }));
    QCOMPARE(log_->LogWnd->selectedText(), QStringLiteral("ann"));
    const CharOffset second = log_->LogWnd->selStart();
    QVERIFY(second > first);
    QVERIFY(waitForSearch([&] { QTest::keyClick(log_->LogWnd, Qt::Key_F3); }));
    QCOMPARE(log_->LogWnd->selStart(), first);
    QVERIFY(!log_->FindBar1->status().isEmpty()); // it went round the end
    QVERIFY(waitForSearch([&] { QTest::keyClick(log_->LogWnd, Qt::Key_F3, Qt::ShiftModifier); }));
    QCOMPARE(log_->LogWnd->selStart(), second);

    // An entry collapses the selection to the match's start; the next match is still the next
    // one (round the end again), not the same.
    log_->Refresh1Click();
    add("From Remote", 2, "+OK");
    QCOMPARE(log_->LogWnd->selLength(), 0);
    QVERIFY(waitForSearch([&] { QTest::keyClick(log_->LogWnd, Qt::Key_F3); }));
    QCOMPARE(log_->LogWnd->selStart(), first);
    QCOMPARE(log_->LogWnd->selectedText(), QStringLiteral("ann"));

    log_->FindBar1->matchCaseBox()->setChecked(true);
    QVERIFY(waitForSearch([&] { log_->FindBar1->findNext(); }));
    QCOMPARE(log_->FindBar1->status(), QStringLiteral("Not found"));
}

void TestFindBar::findAcrossEntriesInHex()
{
    log_->Debugstring1Click();
    add("From Remote", 2, "+OK mailbox rea");
    add("From Remote", 2, "dy\r\n");
    log_->Find1Click();
    log_->FindBar1->hexBox()->setChecked(true);
    log_->FindBar1->textEdit()->setText(QStringLiteral("61 64 79 0D"));
    QVERIFY(waitForSearch([&] { log_->FindBar1->findNext(); }));
    // The selection runs from the character cell of the first byte to the one of the last.
    const QString selected = log_->LogWnd->selectedText();
    QVERIFY2(selected.startsWith(QStringLiteral("a\n")), qPrintable(selected));
    QVERIFY2(selected.endsWith(QStringLiteral("0000 64 79 0D 0A") + QString(37, u' ') + "dy."),
             qPrintable(selected));
}

void TestFindBar::escapeClosesAndKeepsTheMatch()
{
    add("From Local", 1, "hello world");
    log_->Find1Click();
    log_->FindBar1->textEdit()->setText(QStringLiteral("world"));
    QVERIFY(waitForSearch([&] { log_->FindBar1->findNext(); }));
    QTest::keyClick(log_->FindBar1->textEdit(), Qt::Key_Escape);
    QVERIFY(!log_->FindBar1->isVisible());
    QVERIFY(log_->LogWnd->hasFocus());
    QCOMPARE(log_->LogWnd->selectedText(), QStringLiteral("world"));
}

void TestFindBar::notFoundAndBadHexAreSaid()
{
    add("From Local", 1, "hello");
    log_->Find1Click();
    log_->FindBar1->hexBox()->setChecked(true);
    log_->FindBar1->textEdit()->setText(QStringLiteral("6"));
    QVERIFY(waitForSearch([&] { log_->FindBar1->findNext(); }));
    QVERIFY(log_->FindBar1->status().contains(QStringLiteral("hex")));
    log_->FindBar1->textEdit()->setText(QStringLiteral("7A"));
    QVERIFY(waitForSearch([&] { log_->FindBar1->findNext(); }));
    QCOMPARE(log_->FindBar1->status(), QStringLiteral("Not found"));
    QCOMPARE(log_->LogWnd->selLength(), 0);
}

void TestFindBar::menuItemsOpenTheBarAndChooseTheEncoding()
{
    log_->hide();
    log_->Find1->trigger();
    QVERIFY(log_->isVisible());
    QVERIFY(log_->FindBar1->isVisible());

    const QList<QAction*> encodings = log_->Encoding1->actions();
    QStringList names;
    for (QAction* item : encodings)
        names.append(item->text());
    QCOMPARE(names, (QStringList{"Windows-1252", "Windows-1251", "KOI8-R", "ISO-8859-1", "UTF-8"}));
    QVERIFY(encodings.first()->isChecked());
    add("From Local", 1, "\xD0\x9F");
    encodings.last()->trigger();
    QVERIFY(encodings.last()->isChecked());
    QVERIFY(!encodings.first()->isChecked());
    add("From Local", 1, "\xD0\x9F");
    QCOMPARE(log_->Store().entryEncoding(0), LogEncoding::Windows1252);
    QCOMPARE(log_->Store().entryEncoding(1), LogEncoding::Utf8);
    QCOMPARE(log_->LogWnd->line(LineIndex(4)), QStringLiteral("П\u00B7"));
}

// The bar fits the window as it is: opening it, a long status and a search to the log's end never
// make the window jump wider.
void TestFindBar::barNeverWidensTheWindow()
{
    for (int i = 0; i < 200; ++i)
        add("From Local", 1, QByteArray(4096, 'x'));
    QTest::qWait(20);
    const int width = log_->width();
    log_->Find1Click();
    log_->FindBar1->hexBox()->setChecked(true);
    log_->FindBar1->textEdit()->setText(QStringLiteral("6"));
    QVERIFY(waitForSearch([&] { log_->FindBar1->findNext(); }));
    QTest::qWait(20);
    QCOMPARE(log_->width(), width);

    log_->FindBar1->textEdit()->setText(QStringLiteral("7A 7A"));
    QSignalSpy ended(log_->FindBar1, &FindBar::searchEnded);
    log_->FindBar1->findNext();
    int widest = log_->width();
    for (int i = 0; i < 2000 && ended.isEmpty(); ++i) {
        QTest::qWait(5);
        widest = qMax(widest, log_->width());
    }
    QVERIFY(!ended.isEmpty());
    QCOMPARE(widest, width);
}

QTEST_MAIN(TestFindBar)
#include "tst_findbar.moc"
