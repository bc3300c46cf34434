#include "LogStore.h"
#include "LogView.h"
#include "PairBook.h"
#include "SpillFile.h"
#include "TLog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

// The log window as the relay drives it: entries as values through Add, or through the front of
// EntryColor, EntryTitle and AddEntry, and the menu commands. The clock and the locale are fixed so
// that every title line is known.
class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void settings();
    void menu();
    void menuClickTogglesOnce();
    void titleLine_data();
    void titleLine();
    void hiddenWindowIsShownAndRaised();
    void closingOnlyHides();
    void viewAgreesWithStore();
    void debugstringAffectsLaterEntries();
    void noticesAreTextInBothModes_data();
    void noticesAreTextInBothModes();
    void captureAndBookCarryNoNotice();
    void refreshCheckedFollowsNewestEntry();
    void refreshUncheckedKeepsCaret();
    void copyPutsWholeTextOnClipboard();
    void clearEmptiesLog();
    void wordWrapKeepsContent();
    void keyboardSelection();
    void mouseSelection();
    void lineModeOnlyTogglesAndReports();
    void entryBuiltOnAnotherThreadKeepsItsBytes();
    void stoppedLogNotesLostStretchesOfPairs();
    void withoutEntriesOnlyRecentEndedPairsAreKept();

private:
    void addEntries(int count, const QByteArray& data);

    TLog* log_ = nullptr;
    QDateTime now_;
};

static const QString kStamp = QStringLiteral("21.12.2024 14:03:05");

void TestLog::init()
{
    now_ = QDateTime(QDate(2024, 12, 21), QTime(14, 3, 5));
    log_ = new TLog;
    log_->SetLocale(QLocale(QLocale::Russian, QLocale::Russia));
    log_->SetClock([this] { return now_; });
}

void TestLog::cleanup()
{
    delete log_;
    log_ = nullptr;
}

void TestLog::addEntries(int count, const QByteArray& data)
{
    for (int i = 0; i < count; ++i) {
        log_->EntryColor = TColor(0x000080 + i);
        log_->EntryTitle = "From Remote";
        log_->AddEntry(data);
    }
}

void TestLog::settings()
{
    QVERIFY(!log_->isVisible());
    QCOMPARE(log_->windowTitle(), QStringLiteral("Log"));
    QCOMPARE(log_->pos(), QPoint(573, 167));
    QCOMPARE(log_->size(), QSize(518, 606));
    QVERIFY(log_->isWindow());
    const Qt::WindowFlags flags = log_->windowFlags();
    QVERIFY(flags & Qt::WindowMaximizeButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QCOMPARE(log_->EntryColor, TColor(0));
    QVERIFY(log_->EntryTitle.isEmpty());
    QCOMPARE(log_->LogWnd->textLength(), CharOffset(0));

    log_->show();
    QVERIFY(QTest::qWaitForWindowExposed(log_));
    QCOMPARE(log_->LogWnd->geometry(), log_->rect());
}

void TestLog::menu()
{
    // The six items of the original menu come first; the file commands follow them.
    const QList<QAction*> all = log_->PopupMenu->actions();
    QVERIFY(all.contains(log_->SaveLog1));
    QVERIFY(all.contains(log_->ExportPcapng1));
    QCOMPARE(log_->SaveLog1->shortcut(), QKeySequence(QKeySequence::Save));
    const QList<QAction*> items = all.mid(0, 6);
    const QList<QAction*> expected{log_->Copy1,     log_->Clear1,       log_->Refresh1,
                                   log_->LineMode1, log_->Debugstring1, log_->Wordwrap1};
    // The six items of the log's own come first; the commands added later follow them.
    QCOMPARE(items.mid(0, expected.size()), expected);
    const QStringList captions{"&Copy",     "&Clear",       "&Refresh",
                               "&LineMode", "&Debugstring", "&Word wrap"};
    const QList<bool> checked{false, false, true, false, false, false};
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(items.at(i)->text(), captions.at(i));
        QCOMPARE(items.at(i)->isChecked(), checked.at(i));
    }
}

void TestLog::menuClickTogglesOnce()
{
    for (QAction* item : {log_->Refresh1, log_->LineMode1, log_->Debugstring1, log_->Wordwrap1}) {
        const bool before = item->isChecked();
        item->trigger();
        QCOMPARE(item->isChecked(), !before);
    }
    QVERIFY(log_->LogWnd->wordWrap());
}

void TestLog::titleLine_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("expected");
    QTest::newRow("afternoon") << QTime(14, 3, 5) << "21.12.2024 14:03:05 From Local";
    QTest::newRow("midnight") << QTime(0, 0, 0) << "21.12.2024 From Local";
}

void TestLog::titleLine()
{
    QFETCH(QTime, time);
    QFETCH(QString, expected);
    now_ = QDateTime(QDate(2024, 12, 21), time);
    log_->EntryTitle = "From Local";
    log_->AddEntry("+OK\r\n");
    QCOMPARE(log_->LogWnd->line(LineIndex(0)), expected);
    QCOMPARE(log_->LogWnd->line(LineIndex(1)), QStringLiteral("+OK.."));
}

void TestLog::hiddenWindowIsShownAndRaised()
{
    QSignalSpy raised(log_, &TLog::BroughtToFront);
    log_->AddEntry({});
    QVERIFY(log_->isVisible());
    QCOMPARE(raised.count(), 1);

    log_->AddEntry({});
    QCOMPARE(raised.count(), 1);

    log_->hide();
    log_->AddEntry({});
    QVERIFY(log_->isVisible());
    QCOMPARE(raised.count(), 2);
}

void TestLog::closingOnlyHides()
{
    log_->EntryTitle = "Connection Opened";
    log_->AddEntry({});
    QVERIFY(log_->close());
    QVERIFY(!log_->isVisible());
    QCOMPARE(log_->Store().entryCount(), qsizetype(1));
    QCOMPARE(log_->LogWnd->line(LineIndex(0)), kStamp + " Connection Opened");
}

void TestLog::viewAgreesWithStore()
{
    log_->EntryTitle = "From Local";
    log_->AddEntry("abc");
    log_->Debugstring1Click();
    log_->AddEntry("0123456789ABCDEFG");
    log_->Debugstring1Click();
    log_->AddEntry({});

    const LogStore& store = log_->Store();
    QCOMPARE(log_->LogWnd->lineCount(), store.lineCount());
    QCOMPARE(log_->LogWnd->textLength(), store.textLength());
    QCOMPARE(store.lineCount().value, qint64(2 + 1 + 1 + 2 + 1 + 1 + 1));
    for (qint64 i = 0; i < store.lineCount().value; ++i)
        QCOMPARE(log_->LogWnd->line(LineIndex(i)), store.line(LineIndex(i)));
    QCOMPARE(
        log_->LogWnd->line(LineIndex(4)),
        QStringLiteral("0000 30 31 32 33 34 35 36 37-38 39 41 42 43 44 45 46 0123456789ABCDEF"));
}

void TestLog::debugstringAffectsLaterEntries()
{
    log_->EntryTitle = "From Local";
    log_->AddEntry("A");
    QVERIFY(!log_->Debugstring1->isChecked());
    log_->Debugstring1Click();
    QVERIFY(log_->Debugstring1->isChecked());
    log_->AddEntry("A");

    QVERIFY(!log_->Store().entry(0).hexMode);
    QVERIFY(log_->Store().entry(1).hexMode);
    QCOMPARE(log_->LogWnd->line(LineIndex(1)), QStringLiteral("A"));
    QCOMPARE(log_->LogWnd->line(LineIndex(4)), QStringLiteral("0000 41") + QString(46, u' ') + "A");
}

void TestLog::noticesAreTextInBothModes_data()
{
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("notice");
    QTest::addColumn<bool>("debugstring");
    QTest::addColumn<QStringList>("body");
    const QByteArray refused = "Remote not reached: Connection refused";
    const QByteArray reset =
        "8 bytes from the remote were not delivered: the local side reset the connection";
    const QByteArray closed = "at least 5 bytes from the local side were not delivered: the "
                              "remote side closed the connection";
    const int none = int(StreamDirection::None);
    for (const bool hex : {false, true}) {
        const char* mode = hex ? "hex" : "text";
        QTest::addRow("remote not reached, %s", mode)
            << QByteArray("Error: Remote not reached") << none << refused << true << hex
            << QStringList{QString::fromLatin1(refused)};
        QTest::addRow("local has closed, %s", mode)
            << QByteArray("Error: Local has closed") << none << reset << true << hex
            << QStringList{QString::fromLatin1(reset)};
        QTest::addRow("remote has closed, %s", mode)
            << QByteArray("Error: Remote has closed") << none << closed << true << hex
            << QStringList{QString::fromLatin1(closed)};
        QTest::addRow("handler failed, %s", mode)
            << QByteArray("Error: handler failed: boom (3 more times)") << none << QByteArray()
            << true << hex << QStringList{QString()};
        QTest::addRow("connection closed, %s", mode)
            << QByteArray("Connection Closed") << int(StreamDirection::End) << QByteArray() << true
            << hex << QStringList{QString()};
    }
    // Traffic is shown as the mode of its moment says: the same words from a peer are dumped.
    QTest::newRow("traffic, text")
        << QByteArray("From Remote") << int(StreamDirection::Downstream) << refused << false
        << false << QStringList{QString::fromLatin1(refused)};
    QTest::newRow("traffic, hex")
        << QByteArray("From Remote") << int(StreamDirection::Downstream) << refused << false << true
        << QStringList{QStringLiteral(
                           "0000 52 65 6D 6F 74 65 20 6E-6F 74 20 72 65 61 63 68 Remote not reach"),
                       QStringLiteral(
                           "0010 65 64 3A 20 43 6F 6E 6E-65 63 74 69 6F 6E 20 72 ed: Connection r"),
                       QStringLiteral("0020 65 66 75 73 65 64") + QString(31, u' ') +
                           QStringLiteral("efused")};
    QTest::newRow("traffic after its sink failed, hex")
        << QByteArray("From Local") << none << QByteArray("A") << false << true
        << QStringList{QStringLiteral("0000 41") + QString(46, u' ') + "A"};
}

// The log's own words are text in both modes, the traffic as the mode says; the view, Copy and
// the store agree on every line.
void TestLog::noticesAreTextInBothModes()
{
    QFETCH(QByteArray, title);
    QFETCH(int, direction);
    QFETCH(QByteArray, data);
    QFETCH(bool, notice);
    QFETCH(bool, debugstring);
    QFETCH(QStringList, body);
    if (debugstring)
        log_->Debugstring1Click();
    log_->Add(LogEntry{5,
                       title,
                       {3, StreamDirection(direction)},
                       data,
                       notice ? EntryKind::Notice : EntryKind::Traffic});
    const QStringList lines = QStringList{kStamp + u' ' + QString::fromLatin1(title)} + body;
    QCOMPARE(log_->LogWnd->lineCount().value, qint64(lines.size()));
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(log_->LogWnd->line(LineIndex(i)), lines.at(i));
    QCOMPARE(log_->Store().entry(0).hexMode, debugstring && !notice);
    QCOMPARE(log_->Store().entry(0).kind, notice ? EntryKind::Notice : EntryKind::Traffic);
    log_->Copy1Click();
    QCOMPARE(QApplication::clipboard()->text(), lines.join(u'\n') + u'\n');
}

// A notice that names a stream (as a careless source might) still adds no bytes to its pair and
// none to the live capture; the traffic around it does.
void TestLog::captureAndBookCarryNoNotice()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("live.pcapng"));
    QString error;
    QVERIFY2(log_->StartCapture(path, &error), qPrintable(error));
    log_->NotePairEndpoints(3, {0x7F000001, 1000, true, 0x7F000001, 110, true});
    const QByteArray words =
        "8 bytes from the remote were not delivered: the local side reset the connection";
    log_->Add(LogEntry{5, "Connection Opened", {3}, {}, EntryKind::Notice});
    log_->Add(LogEntry{
        5, "Error: Local has closed", {3, StreamDirection::Downstream}, words, EntryKind::Notice});
    log_->Add(LogEntry{5, "From Local", {3, StreamDirection::Upstream}, "USER alice\r\n"});
    log_->Add(LogEntry{5, "Connection Closed", {3, StreamDirection::End}, {}, EntryKind::Notice});
    QCOMPARE(log_->Pairs().endpoints(3).upstreamBytes, qint64(12));
    QCOMPARE(log_->Pairs().endpoints(3).downstreamBytes, qint64(0));
    QVERIFY(log_->Pairs().endpoints(3).ended);
    QCOMPARE(log_->Store().entryOrigin(1), (EntryOrigin{3, StreamDirection::None}));
    // The capture is written once the log goes; its packets hold the traffic's bytes as they
    // came, and nothing of the notice.
    delete log_;
    log_ = nullptr;
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray capture = file.readAll();
    QVERIFY(capture.contains("USER alice\r\n"));
    QVERIFY(!capture.contains("not delivered"));
}

void TestLog::refreshCheckedFollowsNewestEntry()
{
    log_->show();
    QVERIFY(QTest::qWaitForWindowExposed(log_));
    addEntries(200, "data");
    LogView* view = log_->LogWnd;
    QVERIFY(view->rowCount() > view->visibleRows());

    view->setSelStart(CharOffset(3));
    view->scrollToRow(0);
    addEntries(1, "last");
    QCOMPARE(view->selStart(), view->textLength());
    QCOMPARE(view->selLength(), qint64(0));
    const qint64 endRow = view->rowOf(view->textLength());
    QCOMPARE(view->topRow(), endRow - view->visibleRows() + 1);
    // The scroll bars follow entries at the view's refresh rate, from the event loop.
    QTRY_COMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
}

void TestLog::refreshUncheckedKeepsCaret()
{
    log_->show();
    QVERIFY(QTest::qWaitForWindowExposed(log_));
    log_->Refresh1Click();
    QVERIFY(!log_->Refresh1->isChecked());
    addEntries(200, "data");
    LogView* view = log_->LogWnd;

    // Never moved by the user, the caret stays at the start, and so does the view.
    QCOMPARE(view->selStart(), CharOffset(0));
    QCOMPARE(view->topRow(), qint64(0));

    // A selection in the middle collapses to its start, which is scrolled into view even when
    // the user had scrolled elsewhere.
    const CharOffset start = view->textLength() - 500;
    view->setSelection(start + 40, start);
    view->scrollToRow(0);
    addEntries(1, "more");
    QCOMPARE(view->selStart(), start);
    QCOMPARE(view->selLength(), qint64(0));
    const qint64 caretRow = view->rowOf(start);
    QVERIFY(view->topRow() <= caretRow);
    QVERIFY(caretRow < view->topRow() + view->visibleRows());
    QVERIFY(view->rowOf(view->textLength()) >= view->topRow() + view->visibleRows());
}

void TestLog::copyPutsWholeTextOnClipboard()
{
    log_->EntryTitle = "From Local";
    log_->AddEntry("+OK\r\n");
    log_->Debugstring1Click();
    log_->EntryTitle = "From Remote";
    log_->AddEntry("A\x80");
    log_->EntryTitle = "Connection Closed";
    log_->AddEntry({});
    // The log's own words, added in hex mode, are copied as the text they are.
    log_->Add(LogEntry{0,
                       "Error: Remote not reached",
                       {},
                       "Remote not reached: Connection refused",
                       EntryKind::Notice});

    log_->LogWnd->setSelection(CharOffset(5), CharOffset(9));
    log_->Copy1Click();
    const QString expected = kStamp + " From Local\n+OK..\n\n" + kStamp + " From Remote\n" +
                             "0000 41 80" + QString(43, u' ') + QStringLiteral("A\u20AC\n\n") +
                             kStamp + " Connection Closed\n\n" + kStamp +
                             " Error: Remote not reached\nRemote not reached: Connection refused\n";
    QCOMPARE(QApplication::clipboard()->text(), expected);
    QCOMPARE(log_->LogWnd->selStart(), CharOffset(0));
    QCOMPARE(log_->LogWnd->selLength(), qint64(0));
}

void TestLog::clearEmptiesLog()
{
    addEntries(3, "x");
    log_->Clear1Click();
    QCOMPARE(log_->LogWnd->textLength(), CharOffset(0));
    QCOMPARE(log_->Store().entryCount(), qsizetype(0));
    log_->EntryTitle = "From Local";
    log_->AddEntry("y");
    QCOMPARE(log_->LogWnd->line(LineIndex(0)), kStamp + " From Local");
}

void TestLog::wordWrapKeepsContent()
{
    log_->show();
    QVERIFY(QTest::qWaitForWindowExposed(log_));
    addEntries(3, QByteArray(1000, 'w'));
    log_->Debugstring1Click();
    addEntries(2, QByteArray(100, 'h'));
    LogView* view = log_->LogWnd;
    view->selectAll();
    const QString before = view->selectedText();
    const LineIndex lines = view->lineCount();
    QCOMPARE(view->rowCount(), lines.value + 1);

    log_->Wordwrap1Click();
    QVERIFY(log_->Wordwrap1->isChecked());
    QVERIFY(view->wordWrap());
    QVERIFY(view->rowCount() > lines.value + 1);
    QCOMPARE(view->lineCount(), lines);
    view->selectAll();
    QCOMPARE(view->selectedText(), before);
    for (qsizetype i = 0; i < log_->Store().entryCount(); ++i)
        QCOMPARE(log_->Store().entry(i).color, TColor(0x000080 + (i % 3)));

    log_->Wordwrap1Click();
    QVERIFY(!view->wordWrap());
    QCOMPARE(view->rowCount(), lines.value + 1);
}

void TestLog::keyboardSelection()
{
    log_->show();
    QVERIFY(QTest::qWaitForWindowExposed(log_));
    log_->EntryTitle = "From Local";
    log_->AddEntry("hello");
    LogView* view = log_->LogWnd;
    view->setFocus();

    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(view->selStart(), CharOffset(0));
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(view->selLength(), qint64(2));
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("21"));

    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->selLength(), qint64(0));
    const CharOffset bodyStart = log_->Store().lineStart(LineIndex(1));
    QCOMPARE(view->selStart(), bodyStart + 2);
    QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(view->selStart(), bodyStart + 2);
    QCOMPARE(view->selLength(), qint64(3));
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(view->selStart(), view->textLength());
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(view->selStart(), CharOffset(0));
    QCOMPARE(view->selLength(), view->textLength().value);
}

void TestLog::mouseSelection()
{
    log_->show();
    QVERIFY(QTest::qWaitForWindowExposed(log_));
    log_->EntryTitle = "From Local";
    log_->AddEntry("hello world");
    LogView* view = log_->LogWnd;
    const LogPainter::Grid& grid = view->grid();
    const auto cell = [&](int column, int row) {
        return QPoint(int((column + 0.1) * grid.cellWidth), row * grid.cellHeight + 1);
    };

    // Press on the body line at column 2, drag to column 7: "llo w" is selected.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, cell(2, 1));
    QMouseEvent move(QEvent::MouseMove, cell(7, 1), view->viewport()->mapToGlobal(cell(7, 1)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, cell(7, 1));
    QCOMPARE(view->selectedText(), QStringLiteral("llo w"));

    // Shift-click extends from the anchor to the start of the title line.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, cell(0, 0));
    QCOMPARE(view->selStart(), CharOffset(0));
    QCOMPARE(view->selectedText(), kStamp + " From Local\nhe");
}

void TestLog::lineModeOnlyTogglesAndReports()
{
    QSignalSpy changed(log_, &TLog::LineModeChanged);
    log_->LineMode1Click();
    QVERIFY(log_->LineMode1->isChecked());
    log_->LineMode1Click();
    QVERIFY(!log_->LineMode1->isChecked());
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(0).at(0).toBool(), true);
    QCOMPARE(changed.at(1).at(0).toBool(), false);
    // The check mark set without a click, as the command line sets it, reports nothing.
    log_->LineMode1->setChecked(true);
    QCOMPARE(changed.count(), 2);
}

// An entry is a value that may be made on any thread: built on a worker and posted to the log's
// thread, it arrives with its bytes, its title, its colour and its origin.
void TestLog::entryBuiltOnAnotherThreadKeepsItsBytes()
{
    QByteArray bytes(256, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i);
    const EntryOrigin origin{7, StreamDirection::Downstream};
    std::unique_ptr<QThread> worker(QThread::create([this, bytes, origin] {
        // Built from fresh buffers of the worker's own, so that nothing is shared with the test's.
        LogEntry entry{0x00C0FFEE, QByteArray("From ") + "Remote", origin,
                       QByteArray(bytes.constData(), bytes.size())};
        QMetaObject::invokeMethod(
            log_, [log = log_, entry] { log->Add(entry); }, Qt::QueuedConnection);
    }));
    worker->start();
    QVERIFY(worker->wait(10000));
    QTRY_COMPARE(log_->Store().entryCount(), qsizetype(1));
    const StoredEntry stored = log_->Store().entry(0);
    QCOMPARE(stored.data, bytes);
    QCOMPARE(stored.title, QByteArray("From Remote"));
    QCOMPARE(stored.color, TColor(0x00C0FFEE));
    QCOMPARE(stored.origin, origin);
    QCOMPARE(stored.dateTime, kStamp);
}

// The road of an entry notes it in the pair book with the store's answer: what a stopped log did
// not keep becomes a lost stretch of its pair, and Clear keeps only the live pairs' endpoints.
void TestLog::stoppedLogNotesLostStretchesOfPairs()
{
    QTemporaryDir dir(QStringLiteral(QT_TESTCASE_BUILDDIR "/spill-XXXXXX"));
    QVERIFY(dir.isValid());
    SpillSettings settings;
    settings.directory = dir.path();
    settings.reserveBytes = 0;
    settings.reservePercent = 0;
    settings.maxStagingBytes = 0;
    log_->SetSpillSettings(settings);
    log_->NotePairEndpoints(3, {0x7F000001, 1000, true});
    log_->NotePairEndpoints(4, {0x7F000001, 1001, true});
    const EntryOrigin up{3, StreamDirection::Upstream};
    const EntryOrigin down{3, StreamDirection::Downstream};
    log_->Add(LogEntry{5, "Connection Opened", {3}, {}});
    log_->Add(LogEntry{5, "From Local", up, "12345"});
    log_->Add(LogEntry{5, "From Remote", down, "ab"});
    log_->Add(LogEntry{5, "From Local", up, "678"});
    log_->Add(LogEntry{5, "Connection Closed", {3, StreamDirection::End}, {}});
    QVERIFY(log_->Store().stopped());

    const auto& lost = log_->Pairs().lost();
    QCOMPARE(lost.size(), size_t(3));
    QCOMPARE(lost[0].origin, up);
    QCOMPARE(lost[0].bytes, qint64(8));
    QCOMPARE(lost[1].origin, down);
    QCOMPARE(lost[1].bytes, qint64(2));
    QCOMPARE(lost[2].origin.direction, StreamDirection::End);
    for (const LostStretch& s : lost)
        QCOMPARE(s.beforeEntry, log_->Store().entryCount());
    settings.maxStagingBytes = SpillSettings().maxStagingBytes;
    log_->SetSpillSettings(settings);
    log_->Clear1Click();
    QVERIFY(log_->Pairs().lost().empty());
    QVERIFY(!log_->Pairs().endpoints(3).localKnown);
    QCOMPARE(log_->Pairs().endpoints(4).localPort, quint16(1001));
}

// A log that keeps no entries runs for as long as the relay does: what it keeps of a pair must go
// once the pair has ended, or memory grows by a pair per connection.
void TestLog::withoutEntriesOnlyRecentEndedPairsAreKept()
{
    log_->SetKeepEntries(false);
    constexpr quint32 kPairs = quint32(TLog::kEndedPairsKeptWithoutEntries) + 100;
    for (quint32 pair = 1; pair <= kPairs; ++pair) {
        log_->NotePairEndpoints(pair, {0x7F000001, quint16(pair), true});
        log_->Add(LogEntry{5, "From Local", {pair, StreamDirection::Upstream}, "x"});
        log_->Add(LogEntry{5, "Connection Closed", {pair, StreamDirection::End}, {}});
    }
    log_->NotePairEndpoints(kPairs + 1, {0x7F000001, 1, true});
    QCOMPARE(log_->Store().entryCount(), qsizetype(0));
    QVERIFY(!log_->Pairs().endpoints(1).localKnown);
    QVERIFY(!log_->Pairs().endpoints(100).localKnown);
    QVERIFY(log_->Pairs().endpoints(101).localKnown);
    QCOMPARE(log_->Pairs().endpoints(kPairs).upstreamBytes, qint64(1));
    // A live pair is never forgotten, however many end after it.
    QVERIFY(log_->Pairs().endpoints(kPairs + 1).localKnown);

    // With entries kept again, every pair's endpoints stay for the entries that name them.
    log_->SetKeepEntries(true);
    log_->Add(LogEntry{5, "Connection Closed", {kPairs + 1, StreamDirection::End}, {}});
    QVERIFY(log_->Pairs().endpoints(kPairs + 1).localKnown);
}

QTEST_MAIN(TestLog)
#include "tst_tlog.moc"
