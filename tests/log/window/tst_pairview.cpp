#include "FindBar.h"
#include "LogLines.h"
#include "LogStore.h"
#include "LogView.h"
#include "PairFilter.h"
#include "TLog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The log window showing one pair alone: what is shown, copied, saved, exported and found is
// that pair's entries, entries that arrive show as they come, Clear keeps the filter, and Show
// all returns with the caret at the same entry.
class TestPairView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showPairCopySaveExport();
    void showAllKeepsTheCaret();
    void entriesArriveAndClear();
    void wordWrapAndHexUnderTheFilter();
    void findStaysInThePair();
    void menuItems();
    void fromTheFirstEntry();

private:
    void addTraffic(quint32 pair, const QByteArray& data);
    // The text of Pair's entries, as the store lays each one out.
    QString plainText(quint32 pair) const;
    bool waitForFilter() const;

    QTemporaryDir dir_{QStringLiteral(QT_TESTCASE_BUILDDIR "/spill-XXXXXX")};
    TLog* log_ = nullptr;
};

void TestPairView::init()
{
    log_ = new TLog;
    SpillSettings settings;
    settings.directory = dir_.path();
    settings.reserveBytes = 0;
    settings.reservePercent = 0;
    log_->SetSpillSettings(settings);
    log_->show();
    QVERIFY(QTest::qWaitForWindowExposed(log_));
    // Three pairs interleaved over several index blocks, with notices of no pair between them.
    for (int i = 0; i < 700; ++i) {
        const quint32 pair = 1 + quint32(i * 7 % 3);
        if (i % 50 == 0)
            log_->Add(LogEntry{0, "Log stopped: a test", {}, {}, EntryKind::Notice});
        if (i == 350)
            log_->Debugstring1Click();
        addTraffic(pair, QByteArray("p") + QByteArray::number(pair) + "-" + QByteArray::number(i) +
                             " data");
    }
    log_->Debugstring1Click();
}

void TestPairView::cleanup()
{
    delete log_;
    log_ = nullptr;
}

void TestPairView::addTraffic(quint32 pair, const QByteArray& data)
{
    const StreamDirection direction =
        data.size() % 2 ? StreamDirection::Upstream : StreamDirection::Downstream;
    log_->Add(LogEntry{TColor(pair),
                       direction == StreamDirection::Upstream ? "From Local" : "From Remote",
                       {pair, direction},
                       data});
}

QString TestPairView::plainText(quint32 pair) const
{
    const LogStore& store = log_->Store();
    QString text;
    for (qsizetype e = 0; e < store.entryCount(); ++e) {
        if (store.entryOrigin(e).pair != pair)
            continue;
        const CharOffset first = store.entryFirstChar(e);
        text += store.text(first, first + store.entryLayout(e).charCount());
    }
    return text;
}

bool TestPairView::waitForFilter() const
{
    for (int i = 0; i < 1000 && !log_->LogWnd->filterComplete(); ++i)
        QTest::qWait(5);
    return log_->LogWnd->filterComplete();
}

void TestPairView::showPairCopySaveExport()
{
    QSignalSpy changed(log_, &TLog::ShownPairChanged);
    log_->ShowPair(2);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toUInt(), 2u);
    QCOMPARE(log_->ShownPair(), 2u);
    QVERIFY(waitForFilter());
    QVERIFY(log_->windowTitle().contains(QStringLiteral("pair 2 only")));
    const QString plain = plainText(2);
    QCOMPARE(log_->LogWnd->lines().text(CharOffset(0), log_->LogWnd->textLength()), plain);
    QVERIFY(!plain.contains(QStringLiteral("p1-")) && !plain.contains(QStringLiteral("p3-")));
    QVERIFY(!plain.contains(QStringLiteral("Log stopped")));

    log_->LogWnd->selectAll();
    log_->Copy1Click();
    QCOMPARE(QApplication::clipboard()->text(), plain);

    QSignalSpy finished(log_, &TLog::FileJobFinished);
    const QString saved = dir_.filePath(QStringLiteral("pair.txt"));
    QVERIFY(log_->SaveLogTo(saved));
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(0).at(0).toString(), QString());
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), plain);

    const QString exported = dir_.filePath(QStringLiteral("pair.pcapng"));
    QVERIFY(log_->ExportPcapngTo(exported));
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(1).at(0).toString(), QString());
    QFile capture(exported);
    QVERIFY(capture.open(QIODevice::ReadOnly));
    const QByteArray packets = capture.readAll();
    QVERIFY(packets.contains("p2-697 data"));
    QVERIFY(packets.contains("p2-1 data"));
    QVERIFY(!packets.contains("p1-"));
    QVERIFY(!packets.contains("p3-"));

    log_->ShowAll();
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(1).at(0).toUInt(), 0u);
    QCOMPARE(log_->LogWnd->textLength(), log_->Store().textLength());
    QVERIFY(!log_->windowTitle().contains(QStringLiteral("pair")));
}

void TestPairView::showAllKeepsTheCaret()
{
    log_->ShowPair(3);
    QVERIFY(waitForFilter());
    // The caret in the data of some entry of the pair, then the whole log again.
    const LogLines& lines = log_->LogWnd->lines();
    const LineIndex line(lines.lineCount().value / 3);
    const CharOffset at = lines.lineStart(line) + 2;
    log_->LogWnd->setSelStart(at);
    const QString around = lines.text(at, at + 4);
    const LogStore& store = log_->Store();
    log_->ShowAll();
    const CharOffset caret = log_->LogWnd->caret();
    QCOMPARE(store.entryOrigin(store.entryOfChar(caret)).pair, 3u);
    QCOMPARE(store.text(caret, caret + 4), around);
    // And back: the same entry is found again under the filter.
    log_->ShowPair(3);
    QVERIFY(waitForFilter());
    QCOMPARE(log_->LogWnd->fromStore(caret), at);
}

void TestPairView::entriesArriveAndClear()
{
    log_->ShowPair(1);
    QVERIFY(waitForFilter());
    addTraffic(1, "p1-new one");
    addTraffic(2, "p2-new two");
    log_->Add(LogEntry{0, "Log resumed: a test", {}, {}, EntryKind::Notice});
    QVERIFY(waitForFilter());
    const QString shown = log_->LogWnd->lines().text(CharOffset(0), log_->LogWnd->textLength());
    QVERIFY(shown.endsWith(QStringLiteral("p1-new one\n")));
    QVERIFY(!shown.contains(QStringLiteral("p2-new")));
    QCOMPARE(shown, plainText(1));
    // The view follows the newest entry of the pair.
    QCOMPARE(log_->LogWnd->caret(), log_->LogWnd->textLength());

    log_->Clear1Click();
    QCOMPARE(log_->LogWnd->textLength(), CharOffset(0));
    QCOMPARE(log_->ShownPair(), 1u);
    addTraffic(2, "p2-after");
    addTraffic(1, "p1-after");
    QVERIFY(waitForFilter());
    QCOMPARE(log_->LogWnd->lines().text(CharOffset(0), log_->LogWnd->textLength()), plainText(1));
    QCOMPARE(log_->LogWnd->lines().entryCount(), qsizetype(1));
}

void TestPairView::wordWrapAndHexUnderTheFilter()
{
    log_->Wordwrap1Click();
    log_->ShowPair(2);
    QVERIFY(waitForFilter());
    const TextModel& model = log_->LogWnd->model();
    const LogLines& lines = log_->LogWnd->lines();
    // The rows, laid out from the top, show the filtered text in order, each inside its line.
    QString joined;
    qint64 rows = 0;
    for (qint64 r = 0; r < model.rowCount() && r < 100000; ++r, ++rows) {
        const TextRow row = model.row(r);
        joined += model.text(row.start, row.start + row.length);
        if (!row.continues && row.start < model.textLength())
            joined += u'\n';
    }
    QString expected = plainText(2);
    QCOMPARE(joined, expected);
    QVERIFY(rows > lines.lineCount().value);
    // Entries added in hex mode show as dumps under the filter as well.
    QVERIFY(expected.contains(QStringLiteral("70 32 2D 33 35 32"))); // "p2-352", in hex mode
    log_->Wordwrap1Click();
    QCOMPARE(model.rowCount(), lines.lineCount().value + 1);
}

void TestPairView::findStaysInThePair()
{
    addTraffic(1, "needle one");
    addTraffic(3, "needle three");
    addTraffic(1, "needle again");
    log_->ShowPair(3);
    QVERIFY(waitForFilter());
    log_->FindBar1->open();
    log_->FindBar1->textEdit()->setText(QStringLiteral("needle"));
    const LogStore& store = log_->Store();
    for (int round = 0; round < 3; ++round) {
        QSignalSpy ended(log_->FindBar1, &FindBar::searchEnded);
        log_->FindBar1->findNext();
        QVERIFY(!ended.isEmpty() || ended.wait(10000));
        QCOMPARE(log_->LogWnd->selectedText(), QStringLiteral("needle"));
        const CharOffset at = log_->LogWnd->toStore(log_->LogWnd->selStart());
        QCOMPARE(store.entryOrigin(store.entryOfChar(at)).pair, 3u);
        QCOMPARE(store.text(at, at + 12), QStringLiteral("needle three"));
    }
}

void TestPairView::menuItems()
{
    QVERIFY(!log_->ShowAll1->isVisible());
    // The caret at the end stands for the newest entry, of pair 1 here.
    log_->LogWnd->setSelStart(log_->LogWnd->textLength());
    emit log_->PopupMenu->aboutToShow();
    QVERIFY(log_->ShowPairOnly1->isEnabled());
    QVERIFY(log_->ShowPairOnly1->text().contains(QStringLiteral("pair 1")));
    log_->ShowPairOnly1->trigger();
    QCOMPARE(log_->ShownPair(), 1u);
    QVERIFY(log_->ShowAll1->isVisible());
    emit log_->PopupMenu->aboutToShow();
    QVERIFY(!log_->ShowPairOnly1->isEnabled());
    log_->ShowAll1->trigger();
    QCOMPARE(log_->ShownPair(), 0u);
    QVERIFY(!log_->ShowAll1->isVisible());
}

// Asked for the pair's first entry, the view starts at the top and stays there while the rest of
// the pair is found below it.
void TestPairView::fromTheFirstEntry()
{
    log_->ShowPairFromFirst(3);
    QCOMPARE(log_->ShownPair(), 3u);
    QCOMPARE(log_->LogWnd->caret(), CharOffset(0));
    QCOMPARE(log_->LogWnd->topRow(), qint64(0));
    const LogLines& lines = log_->LogWnd->lines();
    QVERIFY(lines.line(LineIndex(1)).startsWith(QStringLiteral("p3-")) ||
            lines.line(LineIndex(2)).startsWith(QStringLiteral("p3-")));
    QVERIFY(waitForFilter());
    QCOMPARE(log_->LogWnd->caret(), CharOffset(0));
    QCOMPARE(log_->LogWnd->topRow(), qint64(0));
    QCOMPARE(lines.text(CharOffset(0), lines.textLength()), plainText(3));
    // Pair numbers beyond those an entry can carry show the whole log.
    log_->ShowPair(kMaxPairNumber + 1);
    QCOMPARE(log_->ShownPair(), 0u);
}

QTEST_MAIN(TestPairView)
#include "tst_pairview.moc"
