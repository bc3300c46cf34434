#include "LineAssembler.h"
#include "SendQueue.h"

#include <QTest>

// The send queue hands the system its bytes in order, however the system cuts its writes.
class tst_SendQueue : public QObject
{
    Q_OBJECT

private slots:
    void partialWritesKeepOrder_data();
    void partialWritesKeepOrder();
    void queuedPayloadIsNotCopied();
    void linesOfOneReadAreOnePart();
    void onlyContinuationsOfOneStorageAreJoined();
};

void tst_SendQueue::partialWritesKeepOrder_data()
{
    QTest::addColumn<int>("writeSize");
    // How many arrays one write may take; 1 is a write of the front alone.
    QTest::addColumn<int>("maxParts");
    QTest::newRow("one byte at a time") << 1 << 1;
    QTest::newRow("across chunk ends") << 7 << 1;
    QTest::newRow("larger than everything") << 1000 << 1;
    QTest::newRow("gathered, one byte at a time") << 1 << 3;
    QTest::newRow("gathered, across chunk ends") << 7 << 3;
    QTest::newRow("gathered, larger than the parts") << 100 << 2;
    QTest::newRow("gathered, all at once") << 1000 << 16;
}

void tst_SendQueue::partialWritesKeepOrder()
{
    QFETCH(int, writeSize);
    QFETCH(int, maxParts);
    SendQueue queue;
    const QList<QByteArray> chunks{"hello", "", "a", "world of bytes", QByteArray(300, 'z')};
    QByteArray expected;
    for (const QByteArray& chunk : chunks) {
        queue.push(chunk);
        expected += chunk;
    }
    QCOMPARE(queue.size(), qint64(expected.size()));

    QByteArray written;
    for (int guard = 0; !queue.isEmpty() && guard < 100000; ++guard) {
        // Takes writeSize bytes from the gathered parts, as a vectored write that the system cuts
        // short would.
        QByteArrayView parts[16];
        const int count = queue.gather(parts, maxParts);
        QVERIFY(count >= 1 && count <= maxParts);
        QCOMPARE(parts[0], queue.front());
        qint64 n = 0;
        for (int i = 0; i < count && n < writeSize; ++i) {
            const QByteArrayView part =
                parts[i].first(qMin<qint64>(writeSize - n, parts[i].size()));
            written.append(part);
            n += part.size();
        }
        queue.consume(n);
    }
    QCOMPARE(written, expected);
    QCOMPARE(queue.size(), qint64(0));
    QVERIFY(queue.front().isEmpty());
}

void tst_SendQueue::queuedPayloadIsNotCopied()
{
    const QByteArray payload(1 << 20, 'p');
    SendQueue queue;
    queue.push(payload);
    QCOMPARE(queue.front().data(), payload.constData());
    queue.consume(10);
    QCOMPARE(queue.front().data(), payload.constData() + 10);
}

void tst_SendQueue::linesOfOneReadAreOnePart()
{
    // The lines of one read, queued one by one as a line-mode relay sends them, go to the system
    // as one part of one vectored write, and the queue holds them after the lines are gone.
    QByteArray read;
    for (int i = 0; i < 3000; ++i)
        read += QByteArray::number(i).rightJustified(74, '.') + "\r\n";
    SendQueue queue;
    {
        LineAssembler lines;
        lines.feed(read, read);
        while (lines.hasLine())
            queue.push(lines.takeLine());
    }
    const QByteArray expected = read;
    read.fill('#');
    QByteArrayView parts[4];
    QCOMPARE(queue.gather(parts, 4), 1);
    QCOMPARE(parts[0], QByteArrayView(expected));
    QCOMPARE(queue.size(), qint64(expected.size()));
    // A write cut short in the middle of a line leaves the rest of the same part.
    queue.consume(1000);
    QCOMPARE(queue.gather(parts, 4), 1);
    QCOMPARE(parts[0], QByteArrayView(expected).sliced(1000));
    queue.consume(queue.size());
    QVERIFY(queue.isEmpty());
}

void tst_SendQueue::onlyContinuationsOfOneStorageAreJoined()
{
    const QByteArray storage = "one\r\ntwo\r\nthree\r\n";
    LineAssembler lines;
    lines.feed(storage, storage);
    const QByteArray one = lines.takeLine();
    const QByteArray two = lines.takeLine();
    const QByteArray three = lines.takeLine();
    SendQueue queue;
    // A gap (a line not sent) and a line sent out of its place are not joined.
    queue.push(one);
    queue.push(three);
    queue.push(two);
    // Another array with the same bytes is not the same storage.
    queue.push(QByteArray("four\r\n"));
    QByteArrayView parts[8];
    QCOMPARE(queue.gather(parts, 8), 4);
    QCOMPARE(parts[0], QByteArrayView("one\r\n"));
    QCOMPARE(parts[1], QByteArrayView("three\r\n"));
    QCOMPARE(parts[2], QByteArrayView("two\r\n"));
    QCOMPARE(parts[3], QByteArrayView("four\r\n"));
    QCOMPARE(queue.size(), qint64(storage.size() + 6));
}

QTEST_GUILESS_MAIN(tst_SendQueue)
#include "tst_sendqueue.moc"
