// The log can never take the relay down: a full disk or a failed allocation in the log, while
// the relay forwards at full speed both ways, loses no forwarded byte, stops the log with one
// entry that says why, counts exactly what was not logged, and the log resumes after Clear.

#include "OpenedPair.h"
#include "RelayFixture.h"

#include "LogStore.h"
#include "ProgramObjects.h"
#include "TClient.h"
#include "TLog.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    gen.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return data;
}

QByteArray sha256(QByteArrayView data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QList<qsizetype> entriesStartingWith(const LogStore& store, const QByteArray& prefix)
{
    QList<qsizetype> found;
    for (qsizetype i = 0; i < store.entryCount(); ++i)
        if (store.entry(i).title.startsWith(prefix))
            found.append(i);
    return found;
}

} // namespace

class TestLogFailure : public QObject
{
    Q_OBJECT

private slots:
    void forwardingGoesOnWhenTheLogFails_data();
    void forwardingGoesOnWhenTheLogFails();
};

void TestLogFailure::forwardingGoesOnWhenTheLogFails_data()
{
    QTest::addColumn<bool>("memory");
    QTest::addColumn<QByteArray>("stopTitle");
    QTest::newRow("disk full") << false
                               << QByteArray(
                                      "Log stopped: the log file has reached its size limit");
    QTest::newRow("allocation fails") << true << QByteArray("Log stopped: out of memory");
}

void TestLogFailure::forwardingGoesOnWhenTheLogFails()
{
    QFETCH(bool, memory);
    QFETCH(QByteArray, stopTitle);
    QTemporaryDir dir(QStringLiteral(QT_TESTCASE_BUILDDIR "/spill-XXXXXX"));
    SpillSettings settings;
    settings.directory = dir.path();
    settings.reserveBytes = 0;
    settings.reservePercent = 0;
    SpillSettings failing = settings;
    if (memory)
        failing.maxStagingBytes = 0; // no staging buffer can be had, so no data is ever logged
    else
        failing.maxBytes = 1 << 20; // the first write of the data file already fails

    RawListener remote;
    RelayFixture app;
    Log->SetSpillSettings(failing);
    auto [opened, local, far, pair] = openPair(app, remote);
    QVERIFY(opened);

    const QByteArray up = randomBytes(48 << 20, 1);
    const QByteArray down = randomBytes(40 << 20, 2);
    local->write(up);
    far->write(down);
    QVERIFY(waitFor(
        [&] { return far->receivedTotal >= up.size() && local->receivedTotal >= down.size(); },
        120000));
    QCOMPARE(sha256(far->received), sha256(up));
    QCOMPARE(sha256(local->received), sha256(down));

    // The log stopped once, in colour 0, and every byte is either logged or counted as lost.
    const LogStore& store = Log->Store();
    const QList<qsizetype> stops = entriesStartingWith(store, "Log stopped:");
    QCOMPARE(stops.size(), qsizetype(1));
    QCOMPARE(store.entry(stops.first()).title, stopTitle);
    QCOMPARE(store.entry(stops.first()).color, TColor(0));
    QVERIFY(store.stopped());
    const QByteArray loggedUp = app.joinedData("From Local");
    const QByteArray loggedDown = app.joinedData("From Remote");
    QVERIFY(store.unloggedBytes() > 0);
    QCOMPARE(loggedUp.size() + loggedDown.size() + store.unloggedBytes(), up.size() + down.size());
    QVERIFY(up.startsWith(loggedUp));
    QVERIFY(down.startsWith(loggedDown));
    QVERIFY(waitFor([&] { return Log->windowTitle().contains(QStringLiteral("stopped")); }));
    QCOMPARE(entriesStartingWith(store, "Log stopped:").size(), qsizetype(1));

    // Clear with the cause gone: the log resumes at once and says what it missed.
    const qint64 lost = store.unloggedBytes();
    Log->SetSpillSettings(settings);
    Log->Clear1Click();
    QVERIFY(!store.stopped());
    QCOMPARE(store.entryCount(), qsizetype(1));
    QVERIFY(store.entry(0).title.startsWith(
        "Log resumed: " + QLocale(QLocale::English).toString(lost).toLatin1() + " bytes in "));
    QCOMPARE(store.entry(0).color, TColor(0));

    local->write("after the stop\r\n");
    QVERIFY(waitFor([&] { return far->received.endsWith("after the stop\r\n"); }));
    QVERIFY(waitFor([&] { return app.joinedData("From Local") == "after the stop\r\n"; }));

    // A pair ends once both of its sides have ended.
    local->close();
    far->close();
    QVERIFY(app.waitForPairs(0));
    QCOMPARE(app.titles().last(), QByteArray("Connection Closed"));
}

QTEST_MAIN(TestLogFailure)
#include "tst_logfailure.moc"
