#include "HeadingPool.h"

#include <QTest>

class TestHeadingPool : public QObject
{
    Q_OBJECT

private slots:
    void recentHeadingsAreShared();
    void olderRepeatIsStoredAgainWithEqualValue();
};

static const QString kSecond1 = QStringLiteral("21.12.2024 14:03:05");
static const QString kSecond2 = QStringLiteral("21.12.2024 14:03:06");

void TestHeadingPool::recentHeadingsAreShared()
{
    HeadingPool pool;
    const quint32 local = pool.intern(kSecond1, "From Local");
    const quint32 remote = pool.intern(kSecond1, "From Remote");
    QVERIFY(local != remote);
    // Alternating titles within one second, as a conversation logs them, reuse both headings.
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(pool.intern(kSecond1, "From Local"), local);
        QCOMPARE(pool.intern(kSecond1, "From Remote"), remote);
    }
    QCOMPARE(pool.size(), qsizetype(2));
    const quint32 next = pool.intern(kSecond2, "From Local");
    QVERIFY(next != local);
    QCOMPARE(pool.at(next).dateTime, kSecond2);
    QCOMPARE(pool.at(next).title, QByteArray("From Local"));
    QCOMPARE(pool.at(next).length, qint64(kSecond2.size() + 1 + 10));
    QCOMPARE(pool.at(local).title, QByteArray("From Local"));

    // A title with a NUL is a title of its own, not a prefix of another.
    const quint32 withNul = pool.intern(kSecond2, QByteArray("From Local\0x", 12));
    QVERIFY(withNul != next);
    QCOMPARE(pool.at(withNul).length, qint64(kSecond2.size() + 1 + 12));
}

void TestHeadingPool::olderRepeatIsStoredAgainWithEqualValue()
{
    HeadingPool pool;
    const quint32 first = pool.intern(kSecond1, "T0");
    for (int i = 1; i <= HeadingPool::kRecent; ++i)
        pool.intern(kSecond1, "T" + QByteArray::number(i));
    const quint32 again = pool.intern(kSecond1, "T0");
    QCOMPARE(pool.at(again).dateTime, pool.at(first).dateTime);
    QCOMPARE(pool.at(again).title, pool.at(first).title);
    QCOMPARE(pool.at(again).length, pool.at(first).length);

    pool.clear();
    QCOMPARE(pool.size(), qsizetype(0));
    QCOMPARE(pool.intern(kSecond1, "T0"), quint32(0));
}

QTEST_APPLESS_MAIN(TestHeadingPool)
#include "tst_headingpool.moc"
