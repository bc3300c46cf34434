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

QTEST_GUILESS_MAIN(tst_SendQueue)
#include "tst_sendqueue.moc"
