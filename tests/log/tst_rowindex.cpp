#include "LogStore.h"
#include "RowIndex.h"

#include <QTest>

// Checks the wrapped rows against the plain lines: with C columns every line of n characters is
// ceil(n / C) rows (at least one) that cover it in order, and every position is found on a row
// that shows it.
class TestRowIndex : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsCoverLines_data();
    void rowsCoverLines();
    void appendExtendsAndClearResets();

private:
    LogStore store_;
};

void TestRowIndex::initTestCase()
{
    store_.append(QStringLiteral("21.12.2024 14:03:05"), "From Local", 1, false,
                  QByteArray(150, 'a'));
    store_.append(QStringLiteral("21.12.2024 14:03:05"), "Connection Opened", 2, false, {});
    store_.append(QStringLiteral("21.12.2024 14:03:05"), "From Remote", 3, true,
                  QByteArray(37, 'b'));
    store_.append(QStringLiteral("21.12.2024 14:03:06"), "Error", 4, true, {});
    store_.append(QStringLiteral("21.12.2024 14:03:06"), "From Remote", 5, true,
                  QByteArray(32, 'c'));
    store_.append(QStringLiteral("21.12.2024 14:03:07"), "From Local", 6, false, "x");
}

void TestRowIndex::rowsCoverLines_data()
{
    QTest::addColumn<qint64>("columns");
    for (qint64 c : {0, 1, 7, 16, 53, 54, 69, 70, 150, 1000})
        QTest::newRow(qPrintable(QString::number(c))) << c;
}

void TestRowIndex::rowsCoverLines()
{
    QFETCH(qint64, columns);
    RowIndex rows;
    rows.setColumns(columns);

    qint64 row = 0;
    for (qint64 l = 0; l < store_.lineCount().value; ++l) {
        const LineIndex line(l);
        const qint64 length = store_.lineLength(line);
        const qint64 expectedRows =
            columns == 0 ? 1 : std::max<qint64>(1, (length + columns - 1) / columns);
        for (qint64 r = 0; r < expectedRows; ++r, ++row) {
            const RowRef ref = rows.row(store_, row);
            QCOMPARE(ref.line, line);
            QCOMPARE(ref.start.value, columns == 0 ? 0 : r * columns);
            QCOMPARE(ref.length, columns == 0 ? length : std::min(columns, length - r * columns));
        }
        const CharOffset start = store_.lineStart(line);
        for (qint64 c = 0; c <= length; ++c) {
            qint64 column = 0;
            const qint64 found = rows.rowOf(store_, start + c, &column);
            const RowRef ref = rows.row(store_, found);
            QCOMPARE(ref.line, line);
            QCOMPARE(ref.start.value + column, c);
            QVERIFY(column <= ref.length);
        }
    }
    QCOMPARE(rows.rowCount(store_), row + 1);
    QCOMPARE(rows.row(store_, row).line, store_.lineCount());
    QCOMPARE(rows.rowOf(store_, store_.textLength()), row);
}

void TestRowIndex::appendExtendsAndClearResets()
{
    LogStore store;
    RowIndex rows;
    rows.setColumns(10);
    store.append(QStringLiteral("D"), "X", 0, false, QByteArray(25, 'a'));
    QCOMPARE(rows.rowCount(store), qint64(1 + 3 + 1));
    store.append(QStringLiteral("D"), "X", 0, false, QByteArray(5, 'a'));
    QCOMPARE(rows.rowCount(store), qint64(1 + 3 + 1 + 1 + 1 + 1));
    store.clear();
    store.append(QStringLiteral("D"), "X", 0, false, QByteArray(11, 'a'));
    store.append(QStringLiteral("D"), "X", 0, false, {});
    QCOMPARE(rows.rowCount(store), qint64(1 + 2 + 1 + 1 + 1 + 1));
    rows.setColumns(3);
    QCOMPARE(rows.rowCount(store), qint64(1 + 4 + 1 + 1 + 1 + 1));
}

QTEST_APPLESS_MAIN(TestRowIndex)
#include "tst_rowindex.moc"
