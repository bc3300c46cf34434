#include "LogStore.h"

#include <QTest>

// Entries are written as "T<data>" (text mode), "H<data>" (hex mode) and "C" (clear); every
// entry gets the date-time text "D" and the title "X", so its title line reads "D X".
static void play(LogStore& store, const QStringList& steps, TColor color = 0x0000FF)
{
    for (const QString& step : steps) {
        if (step == u"C") {
            store.clear();
            continue;
        }
        store.append(QStringLiteral("D"), "X", color, step.startsWith(u'H'),
                     step.mid(1).toLatin1());
    }
}

class TestLogStore : public QObject
{
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void positionsAgreeWithText();
    void entriesReadBack();
    void largeChunksAreShared();
    void smallSliceOfLargeBufferIsCopied();
    void controlBytesInTitleStayOnOneLine();
    void manyEntriesReadBackAcrossRecordBlocks();
};

void TestLogStore::layout_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");

    const QString dump41 = QStringLiteral("0000 41") + QString(46, u' ') + u'A';
    QTest::newRow("first entry has no separator") << QStringList{"Tab"} << "D X\nab\n";
    QTest::newRow("empty text body is an empty line")
        << QStringList{"T", "Ta"} << "D X\n\nD X\na\n";
    QTest::newRow("empty hex body has no line") << QStringList{"H", "Ta"} << "D X\n\nD X\na\n";
    QTest::newRow("text then hex") << QStringList{"Ta", "HA"} << "D X\na\n\nD X\n" + dump41 + "\n";
    QTest::newRow("mixed modes and empties")
        << QStringList{"HA", "H", "T", "Tb"} << "D X\n" + dump41 + "\n\nD X\n\nD X\n\nD X\nb\n";
    QTest::newRow("two empty text entries") << QStringList{"T", "T"} << "D X\n\nD X\n\n";
    QTest::newRow("clear drops the separator") << QStringList{"Ta", "C", "Tb"} << "D X\nb\n";
    QTest::newRow("clear after an empty line") << QStringList{"T", "C", "H"} << "D X\n";
    QTest::newRow("clear on an empty log") << QStringList{"C", "Ta"} << "D X\na\n";
    QTest::newRow("control bytes become dots")
        << QStringList{QStringLiteral("T+OK\r\n")} << "D X\n+OK..\n";
}

void TestLogStore::layout()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);

    LogStore store;
    play(store, steps);
    QCOMPARE(store.text(CharOffset(0), store.textLength()), expected);
    QCOMPARE(store.textLength().value, qint64(expected.size()));
    const QStringList lines = expected.chopped(1).split(u'\n');
    QCOMPARE(store.lineCount().value, qint64(lines.size()));
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(store.line(LineIndex(i)), lines.at(i));
    QCOMPARE(store.lastLineEmpty(), lines.back().isEmpty());
}

void TestLogStore::positionsAgreeWithText()
{
    // Every position maps to the line that holds it and back, and every slice of the text equals
    // the same slice of the whole text.
    LogStore store;
    play(store, {"Thello", "H0123456789ABCDEFGHIJ", "T", "H", "Tx", "H0123456789ABCDEF"});
    const QString all = store.text(CharOffset(0), store.textLength());
    const QStringList lines = all.chopped(1).split(u'\n');

    qint64 offset = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const LineIndex line(i);
        QCOMPARE(store.lineStart(line).value, offset);
        QCOMPARE(store.lineLength(line), qint64(lines.at(i).size()));
        for (qint64 c = 0; c <= lines.at(i).size(); ++c)
            QCOMPARE(store.lineAt(CharOffset(offset + c)), line);
        offset += lines.at(i).size() + 1;
    }
    QCOMPARE(store.lineAt(store.textLength()), store.lineCount());
    QCOMPARE(store.lineStart(store.lineCount()), store.textLength());

    for (qint64 from = 0; from <= all.size(); from += 7)
        for (qint64 to = from; to <= all.size(); to += 5)
            QCOMPARE(store.text(CharOffset(from), CharOffset(to)), all.mid(from, to - from));
}

void TestLogStore::entriesReadBack()
{
    LogStore store;
    const QByteArray big(70000, '\x01');
    store.append(QStringLiteral("21.12.2024 14:03:05"), "From Local", 0x008000, false, "+OK\r\n");
    store.append(QStringLiteral("21.12.2024 14:03:05"), "From Remote", 0x800000, true, big);
    store.append(QStringLiteral("21.12.2024 14:03:06"), "Connection Closed", 0x800000, false, {});

    QCOMPARE(store.entryCount(), qsizetype(3));
    const LogEntry first = store.entry(0);
    QCOMPARE(first.dateTime, QStringLiteral("21.12.2024 14:03:05"));
    QCOMPARE(first.title, QByteArray("From Local"));
    QCOMPARE(first.color, TColor(0x008000));
    QCOMPARE(first.data, QByteArray("+OK\r\n"));
    QVERIFY(!first.hexMode);
    QVERIFY(!first.separator);

    const LogEntry second = store.entry(1);
    QCOMPARE(second.data, big);
    QVERIFY(second.hexMode);
    QVERIFY(second.separator);
    QCOMPARE(store.lineColor(store.entryFirstLine(1) + 3), TColor(0x800000));

    const LogEntry third = store.entry(2);
    QCOMPARE(third.title, QByteArray("Connection Closed"));
    QVERIFY(third.data.isEmpty());
    QCOMPARE(third.dateTime, QStringLiteral("21.12.2024 14:03:06"));
}

void TestLogStore::largeChunksAreShared()
{
    LogStore store;
    const QByteArray chunk(64 * 1024, 'z');
    store.append(QStringLiteral("D"), "X", 0, false, chunk);
    QCOMPARE(store.entryData(0).constData(), chunk.constData());
}

void TestLogStore::smallSliceOfLargeBufferIsCopied()
{
    // A chunk that is the tail of a large buffer must not keep the whole buffer alive.
    QByteArray buffer(1024 * 1024, 'q');
    buffer.remove(0, buffer.size() - 8192);
    QVERIFY(buffer.capacity() > 2 * buffer.size());
    LogStore store;
    store.append(QStringLiteral("D"), "X", 0, false, buffer);
    QVERIFY(store.entryData(0).constData() != buffer.constData());
    QCOMPARE(store.entry(0).data, buffer);

    const QByteArray borrowed = QByteArray::fromRawData(buffer.constData(), 5000);
    store.append(QStringLiteral("D"), "X", 0, false, borrowed);
    QVERIFY(store.entryData(1).constData() != borrowed.constData());
}

void TestLogStore::controlBytesInTitleStayOnOneLine()
{
    LogStore store;
    store.append(QStringLiteral("D"), "A\r\nB", 0, false, "x");
    QCOMPARE(store.lineCount().value, qint64(2));
    QCOMPARE(store.line(LineIndex(0)), QStringLiteral("D A..B"));
    QCOMPARE(store.entry(0).title, QByteArray("A\r\nB"));
}

void TestLogStore::manyEntriesReadBackAcrossRecordBlocks()
{
    // Enough entries for several blocks of records, with data on both sides of the arena limit,
    // empty data, both modes and changing headings, so that every packed field is exercised.
    LogStore store;
    const qsizetype sizes[] = {0, 1, 80, LogStore::kArenaLimit - 1, LogStore::kArenaLimit, 17};
    constexpr int kCount = 10000;
    for (int i = 0; i < kCount; ++i) {
        const QByteArray data(sizes[i % 6], char('a' + i % 26));
        store.append(QStringLiteral("D") + QString::number(i / 100),
                     "T" + QByteArray::number(i % 3), TColor(0xFF000000u | quint32(i)), i % 4 == 0,
                     data);
    }
    QCOMPARE(store.entryCount(), qsizetype(kCount));
    qint64 lines = 0;
    qint64 chars = 0;
    for (int i = 0; i < kCount; ++i) {
        const LogEntry e = store.entry(i);
        QCOMPARE(e.data, QByteArray(sizes[i % 6], char('a' + i % 26)));
        QCOMPARE(e.color, TColor(0xFF000000u | quint32(i)));
        QCOMPARE(e.hexMode, i % 4 == 0);
        QCOMPARE(e.dateTime, QStringLiteral("D") + QString::number(i / 100));
        QCOMPARE(e.title, "T" + QByteArray::number(i % 3));
        QCOMPARE(store.entryFirstLine(i).value, lines);
        QCOMPARE(store.entryFirstChar(i).value, chars);
        QCOMPARE(store.entryOfLine(LineIndex(lines)), qsizetype(i));
        QCOMPARE(store.entryOfChar(CharOffset(chars)), qsizetype(i));
        const EntryLayout layout = store.entryLayout(i);
        QCOMPARE(layout.separator, e.separator);
        lines += layout.lineCount();
        chars += layout.charCount();
    }
    QCOMPARE(store.lineCount().value, lines);
    QCOMPARE(store.textLength().value, chars);
    QCOMPARE(store.line(store.lineCount() - 1),
             QString(sizes[(kCount - 1) % 6], QChar(u'a' + (kCount - 1) % 26)));
}

QTEST_APPLESS_MAIN(TestLogStore)
#include "tst_logstore.moc"
