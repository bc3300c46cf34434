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
    QTest::newRow("one byte at a time") << 1;
    QTest::newRow("across chunk ends") << 7;
    QTest::newRow("larger than everything") << 1000;
}

void tst_SendQueue::partialWritesKeepOrder()
{
    QFETCH(int, writeSize);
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
        const QByteArrayView front = queue.front();
        const qint64 n = qMin<qint64>(writeSize, front.size());
        written.append(front.first(n));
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
