#include "TranscriptSnapshot.h"
#include "TranscriptStore.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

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
    void typedRunsStayInline_data();
    void typedRunsStayInline();
    void typingAgreesWithWrappedLines();
    void erasesTypedRanges_data();
    void erasesTypedRanges();
    void measuredSetAgreesWithTheSwitch_data();
    void measuredSetAgreesWithTheSwitch();
    void snapshotOutlivesClear();
    void snapshotStopsWhenTold();
};

namespace {

// The rows as text, each followed by "|" where its line ends and "/" where it wraps.
QString rowsOf(const TranscriptStore& store)
{
    QString shown;
    for (qint64 r = 0; r < store.rowCount().value; ++r) {
        const TranscriptStore::Row row = store.row(RowNumber(r));
        shown += store.text(row.firstCell, row.firstCell + row.cells);
        shown += row.endsLine ? u'|' : u'/';
    }
    return shown;
}

// Every row's place and extent, for comparing two layouts exactly.
QList<qint64> layoutOf(const TranscriptStore& store)
{
    QList<qint64> layout{store.rowCount().value, store.endCell().value};
    for (qint64 r = 0; r < store.rowCount().value; ++r) {
        const TranscriptStore::Row row = store.row(RowNumber(r));
        layout << row.firstCell.value << row.cells << (row.endsLine ? 1 : 0);
    }
    return layout;
}

// Text of every kind: short lines in Windows-1251, a line longer than a piece, the program's
// lines, a bare LF, and a typed run inside a server line.
void fill(TranscriptStore& store, int round)
{
    store.appendServerBytes("Serv: +OK \xc6\xee\xf0\xe0 " + QByteArray::number(round) + "\r\n");
    for (int i = 0; i < 300; ++i)
        store.appendServerBytes("line " + QByteArray::number(i) + " \xd0\x96\xe0\r\n");
    QByteArray longLine(70000 + round * 3, '\xe0');
    longLine[100] = '\n';
    store.appendServerBytes(longLine + "\r\nopen line ");
    store.appendOwnLine(QStringLiteral("Cli: RETR %1").arg(round));
    store.appendServerBytes("half");
    store.insertTyped(CellOffset(store.endCell().value - 2), QStringLiteral("typed \u0416"));
    store.appendServerBytes(" rest\r\n");
}

} // namespace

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

void tst_TranscriptStore::typedRunsStayInline_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("rows");

    QTest::newRow("inside a short line") << QByteArray("+OK ready\r\n") << 20 << 4
                                         << QStringLiteral("XY") << QStringLiteral("+OK XYready|/");
    QTest::newRow("wraps as one line") << QByteArray("abcdefgh\r\n") << 5 << 3
                                       << QStringLiteral("XY") << QStringLiteral("abcXY/defgh|/");
    QTest::newRow("run across a row's edge")
        << QByteArray("abcdefgh\r\n") << 4 << 3 << QStringLiteral("XYZ")
        << QStringLiteral("abcX/YZde/fgh|/");
    QTest::newRow("at the start of a line") << QByteArray("ab\r\ncd\r\n") << 8 << 3
                                            << QStringLiteral("XY") << QStringLiteral("ab|XYcd|/");
    QTest::newRow("before a line end") << QByteArray("ab\r\ncd\r\n") << 8 << 2
                                       << QStringLiteral("XY") << QStringLiteral("abXY|cd|/");
    QTest::newRow("line end filled exactly") << QByteArray("abc\r\nd\r\n") << 4 << 3
                                             << QStringLiteral("X") << QStringLiteral("abcX|d|/");
    QTest::newRow("typed Enter starts a line")
        << QByteArray("abcdef\r\n") << 10 << 3 << QStringLiteral("X\nY")
        << QStringLiteral("abcX|Ydef|/");
    QTest::newRow("typed Enter at the run's end")
        << QByteArray("abcdef\r\n") << 10 << 3 << QStringLiteral("X\n")
        << QStringLiteral("abcX|def|/");
    QTest::newRow("open line goes on after the run")
        << QByteArray("abcdef") << 4 << 2 << QStringLiteral("XY") << QStringLiteral("abXY/cdef/");
}

void tst_TranscriptStore::typedRunsStayInline()
{
    QFETCH(QByteArray, server);
    QFETCH(int, columns);
    QFETCH(int, at);
    QFETCH(QString, typed);
    QFETCH(QString, rows);
    TranscriptStore store;
    store.setColumns(columns);
    store.appendServerBytes(server);
    store.insertTyped(CellOffset(at), typed);
    QCOMPARE(rowsOf(store), rows);
    // A change of width lays the line out again as one.
    store.setColumns(1000);
    store.setColumns(columns);
    QCOMPARE(rowsOf(store), rows);
}

void tst_TranscriptStore::typingAgreesWithWrappedLines()
{
    // Random appends, own lines, typing, erasing and widths against a plain model of the shown
    // text: its lines wrapped at the columns must be the store's rows, row for row.
    QRandomGenerator random(18);
    for (int round = 0; round < 40; ++round) {
        TranscriptStore store;
        QString text;
        QList<bool> typed;
        qint64 columns = 1 + random.bounded(9);
        store.setColumns(columns);
        for (int step = 0; step < 60; ++step) {
            const int action = random.bounded(10);
            if (action < 2) {
                QByteArray bytes;
                for (int i = random.bounded(1, 12); i > 0; --i)
                    bytes += random.bounded(6) == 0 ? QByteArray("\r\n")
                                                    : QByteArray(1, char('a' + random.bounded(3)));
                store.appendServerBytes(bytes);
                const QString shown = QString::fromLatin1(bytes).replace(u"\r\n"_s, u"\n"_s);
                text += shown;
                typed += QList<bool>(shown.size(), false);
            } else if (action == 2) {
                store.appendOwnLine(QStringLiteral("Cli"));
                if (!text.isEmpty() && !text.endsWith(u'\n')) {
                    text += u'\n';
                    typed += false;
                }
                text += QStringLiteral("Cli\n");
                typed += QList<bool>(4, false);
            } else if (action < 6) {
                const qint64 at = random.bounded(qint64(text.size()) + 1);
                const int kind = random.bounded(4);
                const QString run = kind == 0   ? QStringLiteral("X\nY")
                                    : kind == 1 ? QStringLiteral("Z\n")
                                                : QString(random.bounded(1, 4), u'T');
                QCOMPARE(store.insertTyped(CellOffset(at), run).value, at + run.size());
                text.insert(at, run);
                for (qsizetype i = 0; i < run.size(); ++i)
                    typed.insert(at, true);
            } else if (action == 6) {
                const qint64 from = random.bounded(qint64(text.size()) + 1);
                const qint64 to = std::min<qint64>(text.size(), from + random.bounded(1, 4));
                bool erasable = from < to;
                for (qint64 i = from; i < to; ++i)
                    erasable = erasable && typed[i];
                QCOMPARE(store.isTypedRange(CellOffset(from), CellOffset(to)), erasable);
                QCOMPARE(store.eraseTypedRange(CellOffset(from), CellOffset(to)).value, from);
                if (erasable) {
                    text.remove(from, to - from);
                    typed.remove(from, to - from);
                }
            } else if (action < 9) {
                const bool before = random.bounded(2) == 0;
                const qint64 at = random.bounded(qint64(text.size()) + 1);
                const qint64 target = before ? at - 1 : at;
                const bool erasable = target >= 0 && target < text.size() && typed[target];
                const CellOffset caret = store.eraseTyped(CellOffset(at), before);
                QCOMPARE(caret.value, erasable ? target : at);
                if (erasable) {
                    text.remove(target, 1);
                    typed.remove(target);
                }
            } else {
                columns = 1 + random.bounded(9);
                store.setColumns(columns);
            }
            QString expected;
            const QStringList lines = text.split(u'\n');
            for (qsizetype l = 0; l < lines.size(); ++l) {
                const QString& line = lines[l];
                const qsizetype count =
                    std::max<qsizetype>(1, (line.size() + columns - 1) / columns);
                for (qsizetype r = 0; r < count; ++r) {
                    expected += line.mid(r * columns, columns);
                    expected += r + 1 == count && l + 1 < lines.size() ? u'|' : u'/';
                }
            }
            QCOMPARE(store.text(CellOffset(0), store.endCell()), text);
            QCOMPARE(rowsOf(store), expected);
            for (qint64 r = 0; r < store.rowCount().value; ++r) {
                const TranscriptStore::Row row = store.row(RowNumber(r));
                for (qint64 c = 0; c < row.cells + (row.endsLine ? 1 : 0); ++c)
                    QCOMPARE(store.rowOf(row.firstCell + c).value, r);
                QCOMPARE(store.rowAt(store.placeOf(RowNumber(r))).value, r);
            }
        }
    }
}

void tst_TranscriptStore::erasesTypedRanges_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("typedRange");
    QTest::addColumn<QString>("text");

    // The server's "ab|cd" with "XY\nZ" typed after "ab".
    QTest::newRow("inside the run") << 3 << 5 << true << QStringLiteral("abXZcd");
    QTest::newRow("the whole run") << 2 << 6 << true << QStringLiteral("abcd");
    QTest::newRow("the typed line end") << 4 << 5 << true << QStringLiteral("abXYZcd");
    QTest::newRow("touching the server before") << 1 << 3 << false << QStringLiteral("abXY\nZcd");
    QTest::newRow("touching the server after") << 5 << 7 << false << QStringLiteral("abXY\nZcd");
    QTest::newRow("server only") << 0 << 2 << false << QStringLiteral("abXY\nZcd");
    QTest::newRow("empty") << 3 << 3 << false << QStringLiteral("abXY\nZcd");
}

void tst_TranscriptStore::erasesTypedRanges()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, typedRange);
    QFETCH(QString, text);
    TranscriptStore store;
    store.appendServerBytes("abcd");
    store.insertTyped(CellOffset(2), QStringLiteral("XY\nZ"));
    QCOMPARE(store.isTypedRange(CellOffset(from), CellOffset(to)), typedRange);
    QCOMPARE(store.eraseTypedRange(CellOffset(from), CellOffset(to)).value, qint64(from));
    QCOMPARE(store.text(CellOffset(0), store.endCell()), text);
}

void tst_TranscriptStore::measuredSetAgreesWithTheSwitch_data()
{
    QTest::addColumn<TextCharset>("from");
    QTest::addColumn<TextCharset>("to");
    QTest::newRow("UTF-8 to Windows-1251") << TextCharset::Utf8 << TextCharset::Windows1251;
    QTest::newRow("KOI8-R to UTF-8") << TextCharset::Koi8R << TextCharset::Utf8;
}

// A set measured on a snapshot, with text appended and typed after the snapshot was made, lays
// the transcript out exactly as switching the set on the store itself does.
void tst_TranscriptStore::measuredSetAgreesWithTheSwitch()
{
    QFETCH(TextCharset, from);
    QFETCH(TextCharset, to);
    TranscriptStore measured;
    TranscriptStore switched;
    for (TranscriptStore* store : {&measured, &switched}) {
        store->setColumns(37);
        store->setCharset(from);
        fill(*store, 1);
    }
    const TranscriptSnapshot snapshot = measured.snapshot();
    TranscriptStore::CharsetMeasure measure;
    QCOMPARE(snapshot.measure(to, 0, &measure), TranscriptSnapshot::Outcome::Done);
    QCOMPARE(measured.unmeasuredBytes(measure), 0);
    for (TranscriptStore* store : {&measured, &switched}) {
        fill(*store, 2);
        store->insertTyped(CellOffset(5), QStringLiteral("early"));
    }
    QVERIFY(measured.unmeasuredBytes(measure) > 0);

    measured.applyCharset(measure);
    switched.setCharset(to);

    QCOMPARE(measured.charset(), to);
    QCOMPARE(layoutOf(measured), layoutOf(switched));
    QCOMPARE(measured.text(CellOffset(0), measured.endCell()),
             switched.text(CellOffset(0), switched.endCell()));
    measured.appendServerBytes("after \xc6\r\n");
    switched.appendServerBytes("after \xc6\r\n");
    QCOMPARE(layoutOf(measured), layoutOf(switched));
}

// A snapshot keeps the text it was made of when the store is cleared and filled anew.
void tst_TranscriptStore::snapshotOutlivesClear()
{
    TranscriptStore store;
    fill(store, 1);
    QBuffer before;
    before.open(QIODevice::WriteOnly);
    QVERIFY(store.writeUtf8(before));
    const TranscriptSnapshot snapshot = store.snapshot();
    store.clear();
    store.appendServerBytes(QByteArray(3 << 20, 'x'));

    QBuffer saved;
    saved.open(QIODevice::WriteOnly);
    QCOMPARE(snapshot.writeUtf8(saved), TranscriptSnapshot::Outcome::Done);
    QCOMPARE(saved.data(), before.data());
}

void tst_TranscriptStore::snapshotStopsWhenTold()
{
    TranscriptStore store;
    for (int i = 0; i < 4; ++i)
        store.appendServerBytes(QByteArray(1 << 20, 'y') + "\r\n");
    const TranscriptSnapshot snapshot = store.snapshot();
    QList<qint64> seen;
    const auto stopAfterTwo = [&](qint64 done) {
        seen.append(done);
        return seen.size() < 2;
    };
    QBuffer saved;
    saved.open(QIODevice::WriteOnly);
    QCOMPARE(snapshot.writeUtf8(saved, stopAfterTwo), TranscriptSnapshot::Outcome::Stopped);
    QCOMPARE(seen.size(), 2);
    QVERIFY(seen.at(1) > seen.at(0));
    QVERIFY(seen.at(1) < snapshot.byteCount());

    seen.clear();
    TranscriptStore::CharsetMeasure measure;
    QCOMPARE(snapshot.measure(TextCharset::Latin1, 0, &measure, stopAfterTwo),
             TranscriptSnapshot::Outcome::Stopped);
    QVERIFY(measure.blocks.size() < size_t(store.blockCount()));
}

QTEST_APPLESS_MAIN(tst_TranscriptStore)
#include "tst_TranscriptStore.moc"
