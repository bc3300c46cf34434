#include "PublishedTotals.h"

#include <QTest>

#include <atomic>
#include <thread>

namespace {

// Totals in which every field follows from the entry count, so that a reader can tell totals of
// one moment from a mixture of two.
StoreTotals totalsOf(qsizetype entries, quint64 generation)
{
    StoreTotals t;
    t.entries = entries;
    t.lines = 3 * qint64(entries);
    t.chars = 7 * qint64(entries);
    t.maxLineLength = qint64(entries) % 97;
    t.lastLineEmpty = entries % 2 == 0;
    t.dataBytes = 5 * qint64(entries);
    t.generation = generation;
    return t;
}

bool consistent(const StoreTotals& t)
{
    const StoreTotals expected = totalsOf(t.entries, t.generation);
    return t.lines == expected.lines && t.chars == expected.chars &&
           t.maxLineLength == expected.maxLineLength && t.lastLineEmpty == expected.lastLineEmpty &&
           t.dataBytes == expected.dataBytes;
}

} // namespace

class TestPublishedTotals : public QObject
{
    Q_OBJECT

private slots:
    void readerGoesByItsCopyUntilItCatchesUp();
    void clearIsSeenAtOnceAndOlderSnapshotsPassedOver();
    void snapshotsTakenWhileAnotherThreadPublishesAreWhole();
};

void TestPublishedTotals::readerGoesByItsCopyUntilItCatchesUp()
{
    PublishedTotals totals;
    QCOMPARE(totals.visible().entries, qsizetype(0));
    QVERIFY(totals.visible().lastLineEmpty);
    QVERIFY(!totals.behind());

    totals.publish(totalsOf(4, 0));
    // The reader's copy stays put until it takes the snapshot.
    QVERIFY(totals.behind());
    QCOMPARE(totals.visible().entries, qsizetype(0));
    QVERIFY(totals.catchUp());
    QVERIFY(!totals.behind());
    QCOMPARE(totals.visible().entries, qsizetype(4));
    QVERIFY(consistent(totals.visible()));

    // The latest snapshot wins, whatever was published before it.
    totals.publish(totalsOf(5, 0));
    totals.publish(totalsOf(9, 0));
    QVERIFY(totals.catchUp());
    QCOMPARE(totals.visible().entries, qsizetype(9));
    QCOMPARE(totals.visible().lines, qint64(27));
}

void TestPublishedTotals::clearIsSeenAtOnceAndOlderSnapshotsPassedOver()
{
    PublishedTotals totals;
    totals.publish(totalsOf(10, 0));
    QVERIFY(totals.catchUp());
    QVERIFY(!totals.clearRequested(0));

    totals.requestClear();
    // The reader sees an empty store of the next generation before any appender has acted.
    QCOMPARE(totals.visible().entries, qsizetype(0));
    QCOMPARE(totals.visible().lines, qint64(0));
    QCOMPARE(totals.visible().generation, quint64(1));
    QVERIFY(totals.visible().lastLineEmpty);
    QVERIFY(totals.clearRequested(0));
    QVERIFY(!totals.clearRequested(1));
    QCOMPARE(totals.requestedGeneration(), quint64(1));

    // An appender that has not taken the request yet publishes the old generation: the reader
    // takes none of it, and is not behind.
    totals.publish(totalsOf(11, 0));
    QVERIFY(!totals.behind());
    QVERIFY(!totals.catchUp());
    QCOMPARE(totals.visible().entries, qsizetype(0));
    QCOMPARE(totals.visible().generation, quint64(1));

    // Once it has, its snapshots are the reader's again.
    totals.publish(totalsOf(0, 1));
    QVERIFY(totals.catchUp());
    QVERIFY(!totals.behind());
    totals.publish(totalsOf(2, 1));
    QVERIFY(totals.behind());
    QVERIFY(totals.catchUp());
    QCOMPARE(totals.visible().entries, qsizetype(2));
    QCOMPARE(totals.visible().generation, quint64(1));

    // Two clears before an appender acts ask for the later generation only.
    totals.requestClear();
    totals.requestClear();
    QCOMPARE(totals.requestedGeneration(), quint64(3));
    QCOMPARE(totals.visible().generation, quint64(3));
    totals.publish(totalsOf(1, 2));
    QVERIFY(!totals.catchUp());
}

void TestPublishedTotals::snapshotsTakenWhileAnotherThreadPublishesAreWhole()
{
    // One appender publishes a long run of totals while the reader takes snapshots: every one it
    // takes is of one moment, and the entry count never goes back.
    constexpr qsizetype kPublications = 2000000;
    PublishedTotals totals;
    std::atomic<bool> done{false};
    std::thread appender([&] {
        for (qsizetype i = 1; i <= kPublications; ++i)
            totals.publish(totalsOf(i, 0));
        done.store(true, std::memory_order_release);
    });
    qsizetype last = 0;
    qint64 taken = 0;
    bool whole = true;
    bool forward = true;
    for (;;) {
        const bool finished = done.load(std::memory_order_acquire);
        totals.catchUp();
        const StoreTotals& t = totals.visible();
        whole = whole && consistent(t);
        forward = forward && t.entries >= last;
        last = t.entries;
        ++taken;
        if (finished)
            break;
    }
    appender.join();
    QVERIFY(whole);
    QVERIFY(forward);
    QCOMPARE(last, kPublications);
    QVERIFY(taken > 0);
}

QTEST_GUILESS_MAIN(TestPublishedTotals)
#include "tst_publishedtotals.moc"
