#include "FilteredLines.h"
#include "LogStore.h"
#include "PairFilter.h"
#include "RowIndex.h"
#include "WordWrap.h"

#include <QRandomGenerator>
#include <QTest>

// The entries of one pair alone, against a plain model: the text of the pair's entries taken
// from the store one by one. Whatever the interleaving and however far the search has gone, the
// filtered text is the plain text's end (searching from the newest) or its start (from the
// first), line by line, position by position and row by row under word wrap.
class TestPairFilter : public QObject
{
    Q_OBJECT

private slots:
    void rowsMatchPlainModel_data();
    void rowsMatchPlainModel();
    void entriesArriveWhileFiltered();
    void clearWhileFiltered();
    void storePositionsRoundTrip();
    void wrappedRowsMatchPlainModel();
    void memoryIsPerBlock();

private:
    static void fill(LogStore& store, QRandomGenerator& random, int entries, int pairs);
    // The text of Pair's entries as the store lays each out, and its lines.
    static QString plainText(const LogStore& store, quint32 pair, QStringList* lines = nullptr);
    static void compareLines(const FilteredLines& filtered, const QStringList& lines,
                             qsizetype firstLine);
};

void TestPairFilter::fill(LogStore& store, QRandomGenerator& random, int entries, int pairs)
{
    static const QByteArray kTitles[] = {"From Local", "From Remote", "Connection Opened"};
    for (int i = 0; i < entries; ++i) {
        const quint32 pair = random.bounded(pairs + 1); // 0: a notice of no pair
        const int t = int(random.bounded(3));
        QByteArray data(int(random.bounded(40)), 'a');
        for (char& c : data)
            c = char(random.bounded(32, 127));
        if (random.bounded(8) == 0)
            data.clear();
        const StreamDirection direction = t == 0   ? StreamDirection::Upstream
                                          : t == 1 ? StreamDirection::Downstream
                                                   : StreamDirection::None;
        const EntryKind kind = t == 2 || pair == 0 ? EntryKind::Notice : EntryKind::Traffic;
        store.append(LogEntry{TColor(pair * 0x10101), kTitles[t], {pair, direction}, data, kind},
                     EntryStamp{QStringLiteral("26.12.2026 12:00:00"), 0, random.bounded(3) == 0});
    }
}

QString TestPairFilter::plainText(const LogStore& store, quint32 pair, QStringList* lines)
{
    QString text;
    for (qsizetype e = 0; e < store.entryCount(); ++e) {
        if (store.entryOrigin(e).pair != pair)
            continue;
        const EntryLayout layout = store.entryLayout(e);
        const CharOffset first = store.entryFirstChar(e);
        text += store.text(first, first + layout.charCount());
        for (qint64 l = 0; lines && l < layout.lineCount(); ++l)
            lines->append(store.line(store.entryFirstLine(e) + l));
    }
    return text;
}

void TestPairFilter::compareLines(const FilteredLines& filtered, const QStringList& lines,
                                  qsizetype firstLine)
{
    QCOMPARE(filtered.lineCount().value, qint64(lines.size()) - firstLine);
    CharOffset start(0);
    for (qsizetype l = firstLine; l < lines.size(); ++l) {
        const LineIndex line(l - firstLine);
        QCOMPARE(filtered.lineStart(line), start);
        QCOMPARE(filtered.lineLength(line), qint64(lines[l].size()));
        QCOMPARE(filtered.line(line), lines[l]);
        QCOMPARE(filtered.lineAt(start), line);
        QCOMPARE(filtered.lineAt(start + lines[l].size()), line);
        start = start + (lines[l].size() + 1);
    }
    QCOMPARE(filtered.textLength(), start);
    QCOMPARE(filtered.lineStart(filtered.lineCount()), start);
}

void TestPairFilter::rowsMatchPlainModel_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("pairs");
    QTest::addColumn<bool>("fromFirst");
    for (const quint32 seed : {1u, 7u, 42u})
        for (const int pairs : {1, 3, 40})
            for (const bool fromFirst : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("seed %1, %2 pairs, %3")
                                             .arg(seed)
                                             .arg(pairs)
                                             .arg(fromFirst ? "from first" : "from newest")))
                    << seed << pairs << fromFirst;
}

void TestPairFilter::rowsMatchPlainModel()
{
    QFETCH(quint32, seed);
    QFETCH(int, pairs);
    QFETCH(bool, fromFirst);
    QRandomGenerator random(seed);
    LogStore store;
    fill(store, random, 9 * EntryIndex::kBlockEntries + 31, pairs);
    const quint32 pair = 1 + random.bounded(pairs);
    QStringList lines;
    const QString plain = plainText(store, pair, &lines);

    PairFilter filter(store);
    filter.start(pair, fromFirst);
    const FilteredLines filtered(store, filter);
    // One index block per step: the text found so far is always the plain text's end (or start).
    int steps = 0;
    bool done = false;
    while (!done) {
        QVERIFY(++steps < 100);
        done = filter.step(0);
        const qint64 length = filtered.textLength().value;
        const QString shown = filtered.text(CharOffset(0), filtered.textLength());
        QCOMPARE(shown, fromFirst ? plain.left(length) : plain.right(length));
    }
    QVERIFY(filter.complete());
    QCOMPARE(filtered.text(CharOffset(0), filtered.textLength()), plain);
    compareLines(filtered, lines, 0);
    // Every filtered entry is one of the pair, in the store's order, and its block holds it.
    qsizetype previous = -1;
    for (qsizetype i = 0; i < filtered.entryCount(); ++i) {
        const qsizetype e = filtered.storeEntry(i);
        QVERIFY(e > previous);
        QCOMPARE(store.entryOrigin(e).pair, pair);
        previous = e;
        int n = 0;
        const IndexedEntry* block = filtered.indexBlock(i / EntryIndex::kBlockEntries, &n);
        const IndexedEntry& indexed = block[i % EntryIndex::kBlockEntries];
        QCOMPARE(indexed.firstLine, filtered.entryFirstLine(i).value);
        QCOMPARE(filtered.lineStart(LineIndex(indexed.firstLine)).value, indexed.firstChar);
        QCOMPARE(filtered.entryOfLine(LineIndex(indexed.firstLine)), i);
    }
    qint64 longest = 0;
    for (const QString& line : lines)
        longest = std::max<qint64>(longest, line.size());
    QCOMPARE(filtered.maxLineLength(), longest);
}

void TestPairFilter::entriesArriveWhileFiltered()
{
    QRandomGenerator random(5);
    LogStore store;
    fill(store, random, 3 * EntryIndex::kBlockEntries + 5, 4);
    PairFilter filter(store);
    filter.start(2);
    const FilteredLines filtered(store, filter);
    filter.step(0); // part found, then entries arrive before the rest is
    for (int round = 0; round < 6; ++round) {
        fill(store, random, int(random.bounded(1, 200)), 4);
        for (int i = 0; i < 3 && !filter.complete(); ++i)
            filter.step(0);
    }
    for (int i = 0; i < 100 && !filter.step(0); ++i) {
    }
    QVERIFY(filter.complete());
    QStringList lines;
    QCOMPARE(filtered.text(CharOffset(0), filtered.textLength()), plainText(store, 2, &lines));
    compareLines(filtered, lines, 0);
}

void TestPairFilter::clearWhileFiltered()
{
    QRandomGenerator random(9);
    LogStore store;
    fill(store, random, 5 * EntryIndex::kBlockEntries, 3);
    PairFilter filter(store);
    filter.start(3);
    const FilteredLines filtered(store, filter);
    filter.step(0);
    const quint64 before = filtered.generation();
    store.clear();
    QVERIFY(filter.stale());
    QVERIFY(filter.step(1000000000));
    QCOMPARE(filtered.entryCount(), qsizetype(0));
    QCOMPARE(filtered.textLength(), CharOffset(0));
    QVERIFY(filtered.generation() != before);
    fill(store, random, 2 * EntryIndex::kBlockEntries + 3, 3);
    QVERIFY(filter.step(1000000000));
    QCOMPARE(filter.pair(), quint32(3));
    QStringList lines;
    QCOMPARE(filtered.text(CharOffset(0), filtered.textLength()), plainText(store, 3, &lines));
    compareLines(filtered, lines, 0);
}

void TestPairFilter::storePositionsRoundTrip()
{
    QRandomGenerator random(11);
    LogStore store;
    fill(store, random, 4 * EntryIndex::kBlockEntries, 5);
    PairFilter filter(store);
    filter.start(4);
    QVERIFY(filter.step(1000000000));
    const FilteredLines filtered(store, filter);
    for (qint64 p = 0; p < filtered.textLength().value; p += 3) {
        const CharOffset inStore = filtered.toStore(CharOffset(p));
        QCOMPARE(store.entryOrigin(store.entryOfChar(inStore)).pair, quint32(4));
        QCOMPARE(filtered.fromStore(inStore), CharOffset(p));
        QCOMPARE(store.text(inStore, inStore + 1), filtered.text(CharOffset(p), CharOffset(p + 1)));
    }
    // A position in another pair's entry maps to the start of the pair's next entry.
    for (qsizetype e = 0; e < store.entryCount(); ++e) {
        if (store.entryOrigin(e).pair == 4)
            continue;
        const CharOffset mapped = filtered.fromStore(store.entryFirstChar(e) + 1);
        const qsizetype next = filter.filteredAtOrAfter(e);
        QCOMPARE(mapped, next < filtered.entryCount() ? CharOffset(filter.entryAt(next).firstChar)
                                                      : filtered.textLength());
    }
    QCOMPARE(filtered.fromStore(store.textLength()), filtered.textLength());
}

void TestPairFilter::wrappedRowsMatchPlainModel()
{
    QRandomGenerator random(21);
    LogStore store;
    fill(store, random, 3 * EntryIndex::kBlockEntries + 40, 3);
    PairFilter filter(store);
    filter.start(1);
    const FilteredLines filtered(store, filter);
    RowIndex rows;
    rows.setColumns(9);
    // Rows looked up while the search goes on, then all of them once it is complete.
    for (int i = 0; i < 100 && !filter.step(0); ++i)
        rows.row(filtered, rows.rowCount(filtered) / 2);
    QStringList lines;
    plainText(store, 1, &lines);
    for (qint64 r = 0; r < rows.rowCount(filtered); ++r)
        rows.row(filtered, r);
    qint64 row = 0;
    std::vector<qint64> starts;
    for (qsizetype l = 0; l < lines.size(); ++l) {
        WordWrapRowStarts(lines[l].constData(), lines[l].size(), 9, starts);
        for (size_t k = 0; k < starts.size(); ++k, ++row) {
            const qint64 end = k + 1 < starts.size() ? starts[k + 1] : lines[l].size();
            const RowRef ref = rows.row(filtered, row);
            QCOMPARE(ref.line.value, qint64(l));
            QCOMPARE(ref.start.value, starts[k]);
            QCOMPARE(ref.length, end - starts[k]);
        }
    }
    QCOMPARE(rows.rowCount(filtered), row + 1);
    QCOMPARE(rows.rowOf(filtered, filtered.textLength()), row);
}

void TestPairFilter::memoryIsPerBlock()
{
    // Two pairs that alternate: one record per index block, however many entries the pair has.
    LogStore store;
    for (int i = 0; i < 20 * EntryIndex::kBlockEntries; ++i)
        store.append(LogEntry{0,
                              "From Local",
                              {quint32(1 + i % 2), StreamDirection::Upstream},
                              "x",
                              EntryKind::Traffic},
                     EntryStamp{QStringLiteral("d"), 0, false});
    PairFilter filter(store);
    filter.start(1);
    QVERIFY(filter.step(1000000000));
    QCOMPARE(filter.entryCount(), qsizetype(10 * EntryIndex::kBlockEntries));
    PairFilter empty(store);
    empty.start(3);
    QVERIFY(empty.step(1000000000));
    QCOMPARE(empty.entryCount(), qsizetype(0));
    QVERIFY(filter.memoryBytes() - empty.memoryBytes() <= 20 * 64);
}

QTEST_GUILESS_MAIN(TestPairFilter)
#include "tst_pairfilter.moc"
