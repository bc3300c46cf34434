#include "TranscriptStore.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTest>

Q_DECLARE_METATYPE(TextCharset)

class tst_TranscriptStore : public QObject
{
    Q_OBJECT

private slots:
    void rowsAndText_data();
    void rowsAndText();
    void ownLines();
    void charsetChangesCellsNotBytes();
    void longLineIsCutBetweenCharacters();
    void rowsAndCellsAgree();
    void indexStaysSmall_data();
    void indexStaysSmall();
    void partialRangeText();
    void agreesWithWholeDecoding_data();
    void agreesWithWholeDecoding();
    void writesWhatIsShown();
};

void tst_TranscriptStore::rowsAndText_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<int>("columns");
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QList<QByteArray>{} << 10 << qint64(1) << QString();
    QTest::newRow("one line and the row after it")
        << QList<QByteArray>{"+OK\r\n"} << 10 << qint64(2) << QStringLiteral("+OK\n");
    QTest::newRow("open line wraps")
        << QList<QByteArray>{"abcdefghij"} << 4 << qint64(3) << QStringLiteral("abcdefghij");
    QTest::newRow("line that fills its row exactly")
        << QList<QByteArray>{"abcd\r\n"} << 4 << qint64(2) << QStringLiteral("abcd\n");
    QTest::newRow("empty lines") << QList<QByteArray>{"\r\n\r\n"} << 4 << qint64(3)
                                 << QStringLiteral("\n\n");
    QTest::newRow("CR LF split over two pieces")
        << QList<QByteArray>{"a\r", "\nb"} << 4 << qint64(2) << QStringLiteral("a\nb");
    QTest::newRow("CR in one piece, CR LF in the next")
        << QList<QByteArray>{"a\r", "\r\n"} << 8 << qint64(2) << QStringLiteral("a\\x0D\n");
    QTest::newRow("bare LF") << QList<QByteArray>{"a\nb"} << 8 << qint64(2)
                             << QStringLiteral("a\\x0A\nb");
    QTest::newRow("CR still waiting for its LF")
        << QList<QByteArray>{"a\r"} << 4 << qint64(2) << QStringLiteral("a\\x0D");
    QTest::newRow("UTF-8 character split over two pieces")
        << QList<QByteArray>{"\xd0", "\x9f\r\n"} << 4 << qint64(2) << QStringLiteral("П\n");
    QTest::newRow("marks wrap cell by cell")
        << QList<QByteArray>{"\xff\xfe"} << 3 << qint64(3) << QStringLiteral("\\xFF\\xFE");
}

void tst_TranscriptStore::rowsAndText()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, columns);
    QFETCH(qint64, rows);
    QFETCH(QString, text);
    TranscriptStore store;
    store.setColumns(columns);
    for (const QByteArray& piece : pieces)
        store.appendServerBytes(piece);
    QCOMPARE(store.rowCount().value, rows);
    QCOMPARE(store.text(CellOffset(0), store.endCell()), text);
    QCOMPARE(store.endCell().value, qint64(text.size()));
}

void tst_TranscriptStore::ownLines()
{
    TranscriptStore store;
    store.appendServerBytes("Serv: +OK ready");
    store.appendOwnLine(QStringLiteral("Cli: STAT"));
    store.appendOwnLine(QStringLiteral("first\r\nsecond\nthird\rfourth"));
    store.appendServerBytes("Serv: +OK\r\n");
    QCOMPARE(store.text(CellOffset(0), store.endCell()),
             QStringLiteral("Serv: +OK ready\nCli: STAT\nfirst\nsecond\nthird\\x0Dfourth\n"
                            "Serv: +OK\n"));
    // The program's own text stays UTF-8 whatever set the server is read in.
    store.setCharset(TextCharset::Latin1);
    store.appendOwnLine(QStringLiteral("Ж"));
    QVERIFY(store.text(CellOffset(0), store.endCell()).endsWith(QStringLiteral("Ж\n")));
}

void tst_TranscriptStore::charsetChangesCellsNotBytes()
{
    TranscriptStore store;
    store.setColumns(4);
    store.appendServerBytes("\xcf\xf0\xe8\r\n");
    QCOMPARE(store.text(CellOffset(0), store.endCell()), QStringLiteral("\\xCF\\xF0\\xE8\n"));
    QCOMPARE(store.rowCount().value, qint64(4));
    store.setCharset(TextCharset::Windows1251);
    QCOMPARE(store.text(CellOffset(0), store.endCell()), QStringLiteral("При\n"));
    QCOMPARE(store.rowCount().value, qint64(2));
    QCOMPARE(store.byteCount().value, qint64(5));
}

void tst_TranscriptStore::longLineIsCutBetweenCharacters()
{
    // A line of two-byte characters several blocks long, arriving in odd-sized pieces so that the
    // cuts fall in every position relative to a character.
    const QByteArray character("\xd0\x96");
    QByteArray line;
    while (line.size() < 3 * TranscriptStore::kBlockBytes + 1001)
        line += character;
    TranscriptStore store;
    store.setColumns(100);
    for (qsizetype at = 0; at < line.size(); at += 1023)
        store.appendServerBytes(
            QByteArrayView(line).sliced(at, std::min<qsizetype>(1023, line.size() - at)));
    store.appendServerBytes("\r\n");
    const QString expected = QString(line.size() / 2, QChar(0x0416)) + u'\n';
    QCOMPARE(store.text(CellOffset(0), store.endCell()), expected);
    QVERIFY(store.rowCount().value > (line.size() / 2) / 100);
}

void tst_TranscriptStore::rowsAndCellsAgree()
{
    TranscriptStore store;
    store.setColumns(7);
    store.appendServerBytes(QByteArray(3 * TranscriptStore::kBlockBytes / 2, 'x'));
    store.appendServerBytes("\r\nshort\r\n\r\n\xff tail");
    for (qint64 r = 0; r < store.rowCount().value; ++r) {
        const TranscriptStore::Row row = store.row(RowNumber(r));
        QCOMPARE(store.rowOf(row.firstCell).value, r);
        QVERIFY(row.cells <= 7);
        if (row.cells > 0)
            QCOMPARE(store.rowOf(row.firstCell + (row.cells - 1)).value, r);
    }
    store.setColumns(50);
    QCOMPARE(store.rowOf(store.endCell()).value, store.rowCount().value - 1);
}

void tst_TranscriptStore::indexStaysSmall_data()
{
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<qint64>("rowsPerPiece");

    QTest::newRow("a flood of empty lines") << QByteArray("\r\n") << qint64(1);
    QTest::newRow("a flood of bare LFs") << QByteArray("\n") << qint64(1);
    QTest::newRow("short lines") << QByteArray("+OK 1 2\r\n") << qint64(1);
    QTest::newRow("one endless line") << QByteArray("x") << qint64(0);
}

void tst_TranscriptStore::indexStaysSmall()
{
    // The index costs a block per few KiB of text, whatever the lines are like.
    QFETCH(QByteArray, piece);
    QFETCH(qint64, rowsPerPiece);
    constexpr qint64 total = 1 << 20;
    const QByteArray chunk = piece.repeated(1000);
    TranscriptStore store;
    store.setColumns(80);
    qint64 added = 0;
    while (added < total) {
        store.appendServerBytes(chunk);
        added += chunk.size();
    }
    QVERIFY2(store.blockCount() <= added / (TranscriptStore::kGroupBytes / 2) + 2,
             qPrintable(QString::number(store.blockCount())));
    if (rowsPerPiece > 0)
        QCOMPARE(store.rowCount().value, added / piece.size() + 1);
}

void tst_TranscriptStore::partialRangeText()
{
    TranscriptStore store;
    store.appendServerBytes("abcd\r\n\xff"
                            "z");
    QCOMPARE(store.text(CellOffset(1), CellOffset(3)), QStringLiteral("bc"));
    QCOMPARE(store.text(CellOffset(3), CellOffset(6)), QStringLiteral("d\n\\"));
    QCOMPARE(store.text(CellOffset(6), CellOffset(11)), QStringLiteral("xFFz"));
}

void tst_TranscriptStore::agreesWithWholeDecoding_data()
{
    QTest::addColumn<TextCharset>("charset");
    QTest::addColumn<int>("seed");
    for (const TextCharset charset : allTextCharsets()) {
        for (const int seed : {1, 2}) {
            QTest::addRow("%s, seed %d", qPrintable(textCharsetName(charset)), seed)
                << charset << seed;
        }
    }
}

void tst_TranscriptStore::agreesWithWholeDecoding()
{
    // Random bytes rich in line ends, CRs, UTF-8 lead and continuation bytes and long runs without
    // a line end, fed in random pieces: the store, with its cuts and line ends, must show exactly
    // what decoding the whole at once shows, and its rows must cover every cell once.
    QFETCH(TextCharset, charset);
    QFETCH(int, seed);
    QRandomGenerator random{quint32(seed)};
    const char alphabet[] = {'\r',       '\n',       'a',        ' ',
                             '\0',       char(0xd0), char(0x9f), char(0xe2),
                             char(0x80), char(0xae), char(0xff), char(0xc2)};
    QByteArray bytes;
    while (bytes.size() < 2 * TranscriptStore::kBlockBytes) {
        if (random.bounded(50) == 0) {
            bytes += QByteArray(random.bounded(int(TranscriptStore::kBlockBytes + 8)), char(0x80));
        } else {
            bytes += alphabet[random.bounded(int(sizeof alphabet))];
        }
    }
    TranscriptStore store;
    store.setCharset(charset);
    store.setColumns(1 + random.bounded(90));
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype take = std::min<qsizetype>(bytes.size() - at, 1 + random.bounded(3000));
        store.appendServerBytes(QByteArrayView(bytes).sliced(at, take));
        at += take;
    }
    const QString shown = transcriptText(bytes, charset);
    QCOMPARE(store.text(CellOffset(0), store.endCell()), shown);
    QBuffer saved;
    saved.open(QIODevice::WriteOnly);
    QVERIFY(store.writeUtf8(saved));
    QCOMPARE(saved.data(), shown.toUtf8());

    CellOffset next(0);
    for (qint64 r = 0; r < store.rowCount().value; ++r) {
        const TranscriptStore::Row row = store.row(RowNumber(r));
        QCOMPARE(row.firstCell, next);
        next = row.firstCell + row.cells + (row.endsLine ? 1 : 0);
    }
    QCOMPARE(next, store.endCell());
}

void tst_TranscriptStore::writesWhatIsShown()
{
    TranscriptStore store;
    store.appendOwnLine(QStringLiteral("Cli: RETR 1"));
    store.appendServerBytes("+OK\r\n\xe2\x80\xae"
                            "evil\r\n\xff.\r\n");
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(store.writeUtf8(buffer));
    QCOMPARE(buffer.data(), store.text(CellOffset(0), store.endCell()).toUtf8());
    QCOMPARE(QString::fromUtf8(buffer.data()),
             QStringLiteral("Cli: RETR 1\n+OK\n<U+202E>evil\n\\xFF.\n"));
}

QTEST_APPLESS_MAIN(tst_TranscriptStore)
#include "tst_TranscriptStore.moc"
