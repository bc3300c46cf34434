#include "ProgramObjects.h"
#include "RawPeer.h"
#include "RelayFixture.h"
#include "TLog.h"
#include "TsharkStreams.h"

#include <QAction>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The log's files after a real relay run: Export pcapng read back by a packet analyser gives each
// pair's streams exactly, and Save log gives the text that Copy gives.
class TestRelayFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exportHoldsEveryPairBothWays_data();
    void exportHoldsEveryPairBothWays();

private:
    QTemporaryDir dir_;
};

namespace {

constexpr int kWaitMs = 20000;

QByteArray patterned(int pair, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + pair * 31 + i / 251) & 0xFF);
    return bytes;
}

bool runJob(bool (TLog::*start)(const QString&), const QString& path)
{
    QSignalSpy finished(::Log, &TLog::FileJobFinished);
    if (!(::Log->*start)(path))
        return false;
    if (!finished.wait(kWaitMs))
        return false;
    return finished.at(0).at(0).toString().isEmpty() && !finished.at(0).at(1).toBool();
}

} // namespace

void TestRelayFiles::initTestCase()
{
    QVERIFY(dir_.isValid());
}

void TestRelayFiles::exportHoldsEveryPairBothWays_data()
{
    QTest::addColumn<bool>("hex");
    QTest::newRow("text") << false;
    QTest::newRow("hex") << true;
}

void TestRelayFiles::exportHoldsEveryPairBothWays()
{
    QFETCH(bool, hex);
    RawListener remote;
    remote.Echo = true;
    RelayFixture app;
    if (hex)
        ::Log->Debugstring1Click();
    const quint16 port = app.listen(QStringLiteral("127.0.0.1"), remote.port());
    QVERIFY(port);

    // Three pairs at once, each echoed; every client ends its stream after its bytes.
    constexpr int kPairs = 3;
    std::vector<std::unique_ptr<RawPeer>> peers;
    std::vector<QByteArray> sent;
    for (int i = 0; i < kPairs; ++i) {
        peers.push_back(RawPeer::connectTo(port));
        sent.push_back(patterned(i, 1000 + 90000 * i));
    }
    QVERIFY(app.waitForPairs(kPairs));
    for (int i = 0; i < kPairs; ++i) {
        peers[size_t(i)]->write(sent[size_t(i)]);
        peers[size_t(i)]->shutdownWrite();
    }
    for (int i = 0; i < kPairs; ++i)
        QVERIFY(waitFor([&] { return peers[size_t(i)]->eof; }, kWaitMs));
    QVERIFY(
        waitFor([&] { return app.entriesTitled("Connection Closed").size() == kPairs; }, kWaitMs));

    const QString capture = dir_.filePath(QStringLiteral("relay-%1.pcapng").arg(hex));
    QVERIFY(runJob(&TLog::ExportPcapngTo, capture));

    // Save gives the text of Copy, as UTF-8.
    const QString saved = dir_.filePath(QStringLiteral("relay-%1.txt").arg(hex));
    QVERIFY(runJob(&TLog::SaveLogTo, saved));
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = app.store().text(CharOffset(0), app.store().textLength()).toUtf8();
    QCOMPARE(file.size(), qint64(text.size()));
    QVERIFY(file.readAll() == text);

    // The relay marks its chunks as traffic and everything else it writes as its own words, which
    // stay text in hex mode.
    for (qsizetype i = 0; i < app.store().entryCount(); ++i) {
        const StoredEntry e = app.store().entry(i);
        const bool chunk = e.title == "From Local" || e.title == "From Remote";
        QCOMPARE(e.kind, chunk ? EntryKind::Traffic : EntryKind::Notice);
        QCOMPARE(e.hexMode, hex && chunk);
    }

    // The analyser runs once the program has ended and its threads are gone, so that no thread
    // is running while this process forks.
    app.shutDown();
    if (TsharkPath().isEmpty())
        QSKIP("tshark is not installed (scripts/install-deps.sh installs it)");
    QString error;
    QCOMPARE(CountTcpStreams(capture, &error), kPairs);
    QList<QByteArray> streams;
    for (int i = 0; i < kPairs; ++i) {
        FollowedStream followed;
        QVERIFY2(FollowTcpStream(capture, i, &followed, &error), qPrintable(error));
        QCOMPARE(followed.node1, QStringLiteral("127.0.0.1:%1").arg(remote.port()));
        QVERIFY(followed.node0.startsWith(QStringLiteral("127.0.0.1:")));
        QVERIFY(followed.missing.isEmpty());
        // The echo makes both ways the same bytes.
        QCOMPARE(followed.fromNode0.size(), followed.fromNode1.size());
        QVERIFY(followed.fromNode0 == followed.fromNode1);
        streams.append(followed.fromNode0);
    }
    for (const QByteArray& s : sent)
        QVERIFY(streams.contains(s));
}

QTEST_MAIN(TestRelayFiles)
#include "tst_relayfiles.moc"
