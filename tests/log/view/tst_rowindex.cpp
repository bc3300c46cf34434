#include "HexDump.h"
#include "LogStore.h"
#include "RowIndex.h"
#include "StoreLines.h"
#include "WordWrap.h"

#include <QTest>

#include <algorithm>

// Word wrap: where one line breaks (a table and the rules over widths 1 to 80, for text and dump
// lines), and the rows that RowIndex lays out lazily over a store, which must end up the same
// whatever order they were first looked up in.
class TestRowIndex : public QObject
{
    Q_OBJECT

private slots:
    void wrapTable_data();
    void wrapTable();
    void wrapRulesAtEveryWidth_data();
    void wrapRulesAtEveryWidth();
    void rowsMatchLines_data();
    void rowsMatchLines();
    void rowEndBelongsToItsRow();
    void appendExtendsAndClearResets();

private:
    static QString rows(const QString& line, qint64 columns);
};

QString TestRowIndex::rows(const QString& line, qint64 columns)
{
    std::vector<qint64> starts;
    WordWrapRowStarts(line.constData(), line.size(), columns, starts);
    QStringList parts;
    for (size_t k = 0; k < starts.size(); ++k) {
        const qint64 end = k + 1 < starts.size() ? starts[k + 1] : line.size();
        parts << line.mid(starts[k], end - starts[k]);
    }
    return parts.join(QLatin1Char('|'));
}

static QString dumpLine(const QByteArray& bytes)
{
    char buffer[kHexDumpBufferSize];
    HexDumpLine(bytes, buffer, 0, bytes.size());
    return QString::fromLatin1(buffer);
}

void TestRowIndex::wrapTable_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<qint64>("columns");
    QTest::addColumn<QString>("expected");
    const QString hello = QStringLiteral("hello world again");
    QTest::newRow("words") << hello << qint64(8) << QStringLiteral("hello |world |again");
    QTest::newRow("blank hangs") << hello << qint64(5) << QStringLiteral("hello |world |again");
    QTest::newRow("fits") << hello << qint64(17) << hello;
    QTest::newRow("long run") << QStringLiteral("abcdefghij k") << qint64(4)
                              << QStringLiteral("abcd|efgh|ij k");
    QTest::newRow("width one") << QStringLiteral("ab c") << qint64(1) << QStringLiteral("a|b |c");
    QTest::newRow("blank run hangs")
        << QStringLiteral("a    b") << qint64(2) << QStringLiteral("a    |b");
    QTest::newRow("blank run inside")
        << QStringLiteral("ab   cd ef") << qint64(4) << QStringLiteral("ab   |cd |ef");
    QTest::newRow("empty") << QString() << qint64(3) << QString();
    QTest::newRow("dump") << dumpLine("+OK mailbox lock") << qint64(8)
                          << QStringLiteral("0000 2B |4F 4B 20 |6D 61 69 |6C-62 6F |78 20 6C "
                                            "|6F 63 6B |+OK |mailbox |lock");
    QTest::newRow("dump at 26") << dumpLine("0123456789abcdef") << qint64(26)
                                << QStringLiteral("0000 30 31 32 33 34 35 36 |37-38 39 61 62 63 64 "
                                                  "65 66 |0123456789abcdef");
}

void TestRowIndex::wrapTable()
{
    QFETCH(QString, line);
    QFETCH(qint64, columns);
    QFETCH(QString, expected);
    QCOMPARE(rows(line, columns), expected);
}

void TestRowIndex::wrapRulesAtEveryWidth_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("text") << QStringLiteral(
        "USER alice  PASS s3cret  a-very-long-word-without-any-blank-at-all-in-it x ");
    QTest::newRow("dump full") << dumpLine("RETR 1\r\nTOP 2 0\r");
    QTest::newRow("dump short") << dumpLine("QUIT");
    QTest::newRow("blanks") << QString(40, QLatin1Char(' '));
}

// The rules themselves: the rows cover the line in order; a row ends after a blank, or is a full
// row of a run that has no blank to break at; it takes as much as fits; and only blanks
// stand past the grid's edge, the whole run of them.
void TestRowIndex::wrapRulesAtEveryWidth()
{
    QFETCH(QString, line);
    const auto blank = [&](qint64 i) { return line[i] == QLatin1Char(' '); };
    const qint64 n = line.size();
    for (qint64 c = 1; c <= 80; ++c) {
        std::vector<qint64> starts;
        WordWrapRowStarts(line.constData(), n, c, starts);
        QCOMPARE(starts.front(), qint64(0));
        for (size_t k = 0; k < starts.size(); ++k) {
            const qint64 s = starts[k];
            const qint64 e = k + 1 < starts.size() ? starts[k + 1] : n;
            QVERIFY2(s < e || n == 0, qPrintable(QStringLiteral("width %1 row %2").arg(c).arg(k)));
            if (e == n)
                continue;
            if (e > s + c) {
                // Only blanks hang past the edge, and all of the run.
                for (qint64 i = s + c; i < e; ++i)
                    QVERIFY(blank(i));
                QVERIFY(!blank(e));
                continue;
            }
            QVERIFY(e <= s + c);
            if (blank(e - 1)) {
                // The last blank that fits: nothing after it up to the edge is a blank.
                for (qint64 i = e; i <= s + c && i < n; ++i)
                    QVERIFY2(!blank(i),
                             qPrintable(QStringLiteral("width %1 row %2").arg(c).arg(k)));
            } else {
                QCOMPARE(e, s + c);
                for (qint64 i = s; i <= s + c; ++i)
                    QVERIFY(!blank(i));
            }
        }
    }
}

void TestRowIndex::rowsMatchLines_data()
{
    QTest::addColumn<qint64>("columns");
    QTest::addColumn<int>("order");
    for (qint64 c : {0, 1, 7, 16, 53, 54, 69, 70, 1000})
        for (int order : {0, 1, 2})
            QTest::newRow(qPrintable(QStringLiteral("%1 columns, order %2").arg(c).arg(order)))
                << c << order;
}

// A store of several index blocks, looked up from the top, from the end, or from the middle
// first: once every row has been reached, each line's rows are exactly its word-wrap rows, in
// order, and every position is found on the row that shows it. Every seventh entry is a notice
// added in hex mode, whose words wrap as text.
void TestRowIndex::rowsMatchLines()
{
    QFETCH(qint64, columns);
    QFETCH(int, order);
    LogStore store;
    const QByteArray words = "one two  three\tfour-five six seven eight nine ten eleven";
    for (int i = 0; i < 3 * EntryIndex::kBlockEntries + 17; ++i) {
        const bool hex = i % 3 == 1;
        const QByteArray data = words.left(i % words.size()) + QByteArray(i % 23, 'x');
        if (i % 7 == 3)
            store.append(
                LogEntry{TColor(i), "Error: Remote not reached", {}, data, EntryKind::Notice},
                EntryStamp{QStringLiteral("21.12.2024 14:03:05"), 0, true});
        else
            store.append(QStringLiteral("21.12.2024 14:03:05"),
                         i % 5 ? "From Local" : "From Remote", TColor(i), hex, data);
    }
    for (qsizetype e = 0; e < store.entryCount(); ++e)
        if (store.entryKind(e) == EntryKind::Notice)
            QVERIFY(!store.entryLayout(e).hexMode);
    RowIndex rows;
    rows.setColumns(columns);
    const auto touch = [&](qint64 from, qint64 to, qint64 step) {
        for (qint64 r = from; r != to; r += step)
            rows.row(StoreLines(store), r);
    };
    if (order == 1) {
        const qint64 end = rows.rowOf(StoreLines(store), store.textLength());
        touch(end, -1, -1);
    } else if (order == 2) {
        rows.rowOf(StoreLines(store), store.entryFirstChar(store.entryCount() / 2));
        touch(rows.rowCount(StoreLines(store)) / 2, rows.rowCount(StoreLines(store)), 1);
    }
    touch(0, rows.rowCount(StoreLines(store)), 1);

    qint64 row = 0;
    std::vector<qint64> starts;
    for (qint64 l = 0; l < store.lineCount().value; ++l) {
        const LineIndex line(l);
        const QString text = store.line(line);
        if (columns == 0)
            starts = {0};
        else
            WordWrapRowStarts(text.constData(), text.size(), columns, starts);
        for (size_t k = 0; k < starts.size(); ++k, ++row) {
            const qint64 end = k + 1 < starts.size() ? starts[k + 1] : text.size();
            const RowRef ref = rows.row(StoreLines(store), row);
            QCOMPARE(ref.line, line);
            QCOMPARE(ref.start.value, starts[k]);
            QCOMPARE(ref.length, end - starts[k]);
        }
        const CharOffset start = store.lineStart(line);
        for (qint64 c = 0; c <= text.size(); ++c) {
            qint64 column = 0;
            const qint64 found = rows.rowOf(StoreLines(store), start + c, &column);
            const RowRef ref = rows.row(StoreLines(store), found);
            QCOMPARE(ref.line, line);
            QCOMPARE(ref.start.value + column, c);
            QVERIFY(column <= ref.length);
        }
    }
    QCOMPARE(rows.rowCount(StoreLines(store)), row + 1);
    QCOMPARE(rows.row(StoreLines(store), row).line, store.lineCount());
    QCOMPARE(rows.rowOf(StoreLines(store), store.textLength()), row);
}

void TestRowIndex::rowEndBelongsToItsRow()
{
    LogStore store;
    store.append(QStringLiteral("D"), "T", 0, false, "abcdefghij klm");
    RowIndex rows;
    rows.setColumns(4);
    const CharOffset body = store.lineStart(LineIndex(1));
    // "abcd|efgh|ij |klm": position 4 starts row 2, or ends row 1 at the row's end.
    qint64 column = -1;
    QCOMPARE(rows.rowOf(StoreLines(store), body + 4, &column), qint64(2));
    QCOMPARE(column, qint64(0));
    QCOMPARE(rows.rowOf(StoreLines(store), body + 4, &column, true), qint64(1));
    QCOMPARE(column, qint64(4));
    QCOMPARE(rows.rowOf(StoreLines(store), body + 0, &column, true), qint64(1));
    QCOMPARE(column, qint64(0));
    QCOMPARE(rows.rowOf(StoreLines(store), body + 14, &column, true), qint64(4));
    QCOMPARE(column, qint64(3));
}

void TestRowIndex::appendExtendsAndClearResets()
{
    LogStore store;
    RowIndex rows;
    rows.setColumns(10);
    // Rows are laid out as they are looked up; once all have been, the count is exact.
    const auto settled = [&] {
        for (qint64 r = 0; r < rows.rowCount(StoreLines(store)) && r < 1000; ++r)
            rows.row(StoreLines(store), r);
        return rows.rowCount(StoreLines(store));
    };
    store.append(QStringLiteral("D"), "X", 0, false, QByteArray(25, 'a'));
    QCOMPARE(settled(), qint64(1 + 3 + 1));
    store.append(QStringLiteral("D"), "X", 0, false, "aaa bbbb cc");
    QCOMPARE(settled(), qint64(1 + 3 + 1 + 1 + 2 + 1));
    store.clear();
    store.append(QStringLiteral("D"), "X", 0, false, QByteArray(11, 'a'));
    store.append(QStringLiteral("D"), "X", 0, false, {});
    QCOMPARE(settled(), qint64(1 + 2 + 1 + 1 + 1 + 1));
    rows.setColumns(3);
    QCOMPARE(settled(), qint64(1 + 4 + 1 + 1 + 1 + 1));
}

QTEST_APPLESS_MAIN(TestRowIndex)
#include "tst_rowindex.moc"
