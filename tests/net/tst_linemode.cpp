#include "LineAssembler.h"
#include "ReceiveBuffer.h"

#include <QRandomGenerator>
#include <QTest>

// Line framing on its own, without sockets. Every case is fed in several splits (all at once,
// byte by byte, at chosen cut points and at random ones), because the framing must not depend on
// how the network happened to cut the stream.
class tst_LineMode : public QObject
{
    Q_OBJECT

private slots:
    void framing_data();
    void framing();
    void switchingOffGivesTheHeldBytesBack();
    void switchingOnAppliesTheLineRules();
    void otherLineEnd();
    void linesOfOneReadAreIndependent();
    void shortLinesShareTheStorageTheyWereReadInto();
    void manyLinesOfOneReadInOrder();
};

namespace {

constexpr int kLimit = 65536;

// Feeds input in the pieces between cuts, takes every complete line after each piece, and at
// the end takes the held rest as the last chunk, as the socket does at a close. With InStorage
// each piece is handed over in an array of its own, as the socket's reads are, which short lines
// then share.
QList<QByteArray> frame(const QByteArray& input, const QList<qsizetype>& cuts,
                        bool inStorage = false)
{
    ReceiveBuffer buffer;
    buffer.setLineMode(true);
    buffer.setLineLimit(kLimit);
    QList<QByteArray> chunks;
    qsizetype from = 0;
    QList<qsizetype> points = cuts;
    points.append(input.size());
    for (qsizetype to : points) {
        const QByteArrayView piece = QByteArrayView(input).sliced(from, to - from);
        if (inStorage) {
            // The piece sits in the middle of its storage, as a read after a few bytes would.
            QByteArray storage = "pre" + piece.toByteArray() + "post";
            buffer.append(QByteArrayView(storage).sliced(3, piece.size()), storage);
            // Written to after the append, as the next read would: the lines must not change.
            storage.fill('#');
        } else {
            buffer.append(piece);
        }
        from = to;
        while (buffer.hasChunk(false))
            chunks.append(buffer.takeChunk(false));
    }
    while (buffer.hasChunk(true))
        chunks.append(buffer.takeChunk(true));
    return chunks;
}

QList<qsizetype> everyByte(qsizetype size)
{
    QList<qsizetype> cuts;
    for (qsizetype i = 1; i < size; ++i)
        cuts.append(i);
    return cuts;
}

QList<qsizetype> randomCuts(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QList<qsizetype> cuts;
    for (qsizetype at = 0; size > 1;) {
        at += 1 + random.bounded(qint64(qMin<qsizetype>(size, 4096)));
        if (at >= size)
            break;
        cuts.append(at);
    }
    return cuts;
}

QByteArray filler(qsizetype n)
{
    return QByteArray(n, 'x');
}

} // namespace

void tst_LineMode::framing_data()
{
    QTest::addColumn<QByteArray>("input");
    // Cut points worth trying beside the generic splits, e.g. between CR and LF.
    QTest::addColumn<QList<qsizetype>>("cuts");
    QTest::addColumn<QList<QByteArray>>("chunks");

    using L = QList<QByteArray>;
    using C = QList<qsizetype>;
    QTest::newRow("one line") << QByteArray("abc\r\n") << C{} << L{"abc\r\n"};
    QTest::newRow("held until complete") << QByteArray("abc\r\n") << C{3} << L{"abc\r\n"};
    QTest::newRow("CR ends one read, LF starts the next")
        << QByteArray("ab\r\ncd\r\n") << C{3, 7} << L{"ab\r\n", "cd\r\n"};
    QTest::newRow("lone CR") << QByteArray("a\rb\r\n") << C{2} << L{"a\rb\r\n"};
    QTest::newRow("lone LF") << QByteArray("a\nb\r\n") << C{2} << L{"a\nb\r\n"};
    QTest::newRow("LF before CR is no line end") << QByteArray("a\n\rb") << C{2} << L{"a\n\rb"};
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\n") << C{2, 3} << L{"a\r\r\n"};
    QTest::newRow("empty line") << QByteArray("\r\n") << C{1} << L{"\r\n"};
    QTest::newRow("two lines in one read")
        << QByteArray("one\r\ntwo\r\n") << C{} << L{"one\r\n", "two\r\n"};
    QTest::newRow("rest at close") << QByteArray("a\r\nbc") << C{} << L{"a\r\n", "bc"};
    QTest::newRow("NUL bytes are data")
        << QByteArray("a\0b\r\n\0", 6) << C{2} << L{QByteArray("a\0b\r\n", 5), QByteArray(1, '\0')};
    QTest::newRow("limit exactly held") << filler(kLimit) << C{kLimit - 1} << L{filler(kLimit)};
    QTest::newRow("one byte past the limit cuts a chunk")
        << filler(kLimit + 1) << C{kLimit} << L{filler(kLimit), "x"};
    QTest::newRow("the line goes on after a cut")
        << filler(kLimit + 1) + "yz\r\n"
        << C{kLimit, kLimit + 1} << L{filler(kLimit), "xyz\r\n"};
    QTest::newRow("longest line: CR is the 65,536th held byte")
        << filler(kLimit - 1) + "\r\n"
        << C{kLimit} << L{filler(kLimit - 1) + "\r\n"};
    QTest::newRow("CR as the 65,537th held byte stays held and ends the next line")
        << filler(kLimit) + "\r\nq\r\n"
        << C{kLimit, kLimit + 1} << L{filler(kLimit), "\r\n", "q\r\n"};
    QTest::newRow("short line, then an overlong one")
        << QByteArray("a\r\n") + filler(70000) + "\r\n"
        << C{3, 40000} << L{"a\r\n", filler(kLimit), filler(70000 - kLimit) + "\r\n"};
    QTest::newRow("two cuts in a row")
        << filler(2 * (kLimit + 1)) + "ok\r\n"
        << C{kLimit + 1} << L{filler(kLimit), filler(kLimit), "xxok\r\n"};
    QTest::newRow("1 MiB without a line end")
        << filler(16 * kLimit + 5) << C{kLimit, 300000} << L(16, filler(kLimit)) + L{filler(5)};
}

void tst_LineMode::framing()
{
    QFETCH(QByteArray, input);
    QFETCH(QList<qsizetype>, cuts);
    QFETCH(QList<QByteArray>, chunks);

    // Whatever the limit does, the chunks joined are the stream.
    QCOMPARE(chunks.join(), input);
    for (bool inStorage : {false, true}) {
        QCOMPARE(frame(input, {}, inStorage), chunks);
        QCOMPARE(frame(input, cuts, inStorage), chunks);
        QCOMPARE(frame(input, everyByte(input.size()), inStorage), chunks);
        for (quint32 seed : {1u, 2u, 3u})
            QCOMPARE(frame(input, randomCuts(input.size(), seed), inStorage), chunks);
    }
}

void tst_LineMode::switchingOffGivesTheHeldBytesBack()
{
    ReceiveBuffer buffer;
    buffer.setLineMode(true);
    buffer.append("one\r\ntwo\r\nthr");
    QCOMPARE(buffer.takeChunk(false), QByteArray("one\r\n"));

    buffer.setLineMode(false);
    QCOMPARE(buffer.size(), qint64(8));
    QCOMPARE(buffer.takeChunk(false), QByteArray("two\r\nthr"));
    QVERIFY(buffer.isEmpty());
}

void tst_LineMode::switchingOnAppliesTheLineRules()
{
    ReceiveBuffer buffer;
    buffer.setLineLimit(4);
    buffer.append("toolong\r\nab\r\nc");
    buffer.setLineMode(true);
    // "toolo" passes the limit of 4: "tool" is cut off, and "ong\r\n" is then a line of its own.
    QCOMPARE(buffer.takeChunk(false), QByteArray("tool"));
    QCOMPARE(buffer.takeChunk(false), QByteArray("ong\r\n"));
    QCOMPARE(buffer.takeChunk(false), QByteArray("ab\r\n"));
    QCOMPARE(buffer.takeChunk(false), QByteArray());
    QCOMPARE(buffer.takeChunk(true), QByteArray("c"));
}

void tst_LineMode::otherLineEnd()
{
    // A line end longer than two bytes may straddle reads at any of its inner positions.
    for (qsizetype cut = 1; cut <= 5; ++cut) {
        LineAssembler lines(QByteArray("<EOL>"), 100);
        const QByteArray input("ab<EO<EOL>cd");
        lines.feed(QByteArrayView(input).first(cut + 2));
        lines.feed(QByteArrayView(input).sliced(cut + 2));
        QCOMPARE(lines.takeLine(), QByteArray("ab<EO<EOL>"));
        QVERIFY(!lines.hasLine());
        QCOMPARE(lines.takeHeld(), QByteArray("cd"));
    }
}

void tst_LineMode::linesOfOneReadAreIndependent()
{
    // Short lines of one read share its storage; each must still behave as an array of its own.
    QByteArray first;
    QByteArray second;
    {
        LineAssembler lines;
        lines.feed("ab\r\ncd\r\nef");
        first = lines.takeLine();
        second = lines.takeLine();
    }
    first.append("X");
    first[0] = 'A';
    QCOMPARE(first, QByteArray("Ab\r\nX"));
    QCOMPARE(second, QByteArray("cd\r\n"));
    second.append(QByteArray(5000, 'y'));
    QCOMPARE(second.size(), 5004);
    QCOMPARE(first, QByteArray("Ab\r\nX"));
}

void tst_LineMode::shortLinesShareTheStorageTheyWereReadInto()
{
    QByteArray storage = "ab\r\n" + filler(2000) + "\r\ncd\r\nef";
    LineAssembler lines;
    lines.feed(storage, storage);
    const QByteArray first = lines.takeLine();
    const QByteArray longLine = lines.takeLine();
    const QByteArray third = lines.takeLine();
    QCOMPARE(first, QByteArray("ab\r\n"));
    QCOMPARE(longLine, filler(2000) + "\r\n");
    QCOMPARE(third, QByteArray("cd\r\n"));
    QVERIFY(!lines.hasLine());
    // No copy for the short lines; the long one has an array of its own, so that keeping it does
    // not keep the whole read.
    QCOMPARE(first.constData(), storage.constData());
    QCOMPARE(third.constData(), storage.constData() + 4 + 2002);
    QVERIFY(longLine.constData() < storage.constData() ||
            longLine.constData() >= storage.constData() + storage.size());
    // The storage is shared, so writing to it (the next read) leaves the lines as they were.
    QVERIFY(!storage.isDetached());
    storage.fill('#');
    QCOMPARE(first, QByteArray("ab\r\n"));
    QCOMPARE(third, QByteArray("cd\r\n"));
    QCOMPARE(lines.takeHeld(), QByteArray("ef"));
}

void tst_LineMode::manyLinesOfOneReadInOrder()
{
    // A read of thousands of lines, taken partly before the next read arrives: the lines come in
    // order, and those left from the first read come before those of the second.
    QByteArray stream;
    for (int i = 0; i < 20000; ++i)
        stream += QByteArray::number(i).rightJustified(6, '0') + "\r\n";
    const qsizetype half = stream.size() / 2 + 3;
    LineAssembler lines;
    const QByteArray firstRead = stream.first(half);
    lines.feed(firstRead, firstRead);
    QList<QByteArray> taken;
    for (int i = 0; i < 1000; ++i)
        taken.append(lines.takeLine());
    const QByteArray secondRead = stream.sliced(half);
    lines.feed(secondRead, secondRead);
    while (lines.hasLine())
        taken.append(lines.takeLine());
    QCOMPARE(taken.size(), 20000);
    QCOMPARE(taken.join(), stream);
    QCOMPARE(lines.size(), qint64(0));
}

QTEST_GUILESS_MAIN(tst_LineMode)
#include "tst_linemode.moc"
