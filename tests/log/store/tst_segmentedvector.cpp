#include "SegmentedVector.h"

#include <QByteArray>
#include <QTest>

// A small block size (4 elements) puts block boundaries where a handful of elements reach them.
class TestSegmentedVector : public QObject
{
    Q_OBJECT

private slots:
    void elementsStayInPlaceAcrossBlocks();
    void upperBound_data();
    void upperBound();
    void popBackReleasesAndClearEmpties();
};

void TestSegmentedVector::elementsStayInPlaceAcrossBlocks()
{
    SegmentedVector<qint64, 2> v;
    v.push_back(0);
    const qint64* first = &v[0];
    for (qint64 i = 1; i < 37; ++i)
        v.push_back(i * 10);
    QCOMPARE(v.size(), qsizetype(37));
    // Growth allocates blocks and never moves the elements already stored.
    QCOMPARE(&v[0], first);
    for (qsizetype i = 0; i < v.size(); ++i)
        QCOMPARE(v[i], qint64(i) * 10);
    QCOMPARE(v.back(), qint64(360));
}

void TestSegmentedVector::upperBound_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<qsizetype>("expected");
    // Elements 0, 10, 20, ... 130, over block boundaries at 4, 8 and 12.
    QTest::newRow("before all") << qint64(-1) << qsizetype(14) << qsizetype(0);
    QTest::newRow("equal to first") << qint64(0) << qsizetype(14) << qsizetype(1);
    QTest::newRow("last of a block") << qint64(30) << qsizetype(14) << qsizetype(4);
    QTest::newRow("between blocks") << qint64(35) << qsizetype(14) << qsizetype(4);
    QTest::newRow("first of a block") << qint64(40) << qsizetype(14) << qsizetype(5);
    QTest::newRow("after all") << qint64(1000) << qsizetype(14) << qsizetype(14);
    QTest::newRow("prefix only") << qint64(1000) << qsizetype(9) << qsizetype(9);
    QTest::newRow("empty prefix") << qint64(50) << qsizetype(0) << qsizetype(0);
}

void TestSegmentedVector::upperBound()
{
    QFETCH(qint64, value);
    QFETCH(qsizetype, count);
    QFETCH(qsizetype, expected);
    SegmentedVector<qint64, 2> v;
    for (qint64 i = 0; i < 14; ++i)
        v.push_back(i * 10);
    QCOMPARE(v.upperBound(value, std::less<qint64>(), count), expected);
}

void TestSegmentedVector::popBackReleasesAndClearEmpties()
{
    SegmentedVector<QByteArray, 2> v;
    QByteArray shared(100, 'x');
    for (int i = 0; i < 5; ++i)
        v.push_back(shared);
    QVERIFY(!shared.isDetached());
    v.pop_back();
    QCOMPARE(v.size(), qsizetype(4));
    for (int i = 0; i < 4; ++i)
        v.pop_back();
    QVERIFY(v.empty());
    // Every copy the vector held is gone, so the caller's array is the only owner again.
    QVERIFY(shared.isDetached());

    v.push_back(QByteArray("a"));
    v.clear();
    QVERIFY(v.empty());
    v.push_back(QByteArray("b"));
    QCOMPARE(v[0], QByteArray("b"));
}

QTEST_APPLESS_MAIN(TestSegmentedVector)
#include "tst_segmentedvector.moc"
