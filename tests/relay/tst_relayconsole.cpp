// The relay as a command-line program sees it: the lines on its standard error, and, without a
// window, how listening that ends by itself or a termination request ends the program.

#include "RelayFixture.h"

#include "ConsoleReport.h"
#include "PairBook.h"
#include "ProgramObjects.h"
#include "RelayConsole.h"
#include "TLog.h"
#include "TMain.h"
#include "TWSocketServer.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

class TestRelayConsole : public QObject
{
    Q_OBJECT

private slots:
    void listenerFailureEndsWithOneOncePairsHaveEnded();
    void terminationEndsWithZero();
    void withWindowListeningStopsWithoutEnding();
    void errorsAlwaysConnectionsOnlyWhenVerbose();
    void linesOfEntries();
};

namespace {

// A pipe that stands in for the standard error; its lines are read once the report has ended.
class ReportPipe
{
public:
    ReportPipe()
    {
        if (::pipe2(ends_, O_CLOEXEC) == 0)
            ::fcntl(ends_[0], F_SETFL, O_NONBLOCK);
    }
    ~ReportPipe()
    {
        for (int fd : ends_)
            if (fd >= 0)
                ::close(fd);
    }
    int writeEnd() const { return ends_[1]; }
    QByteArray read()
    {
        QByteArray text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(ends_[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, n);
        return text;
    }

private:
    int ends_[2] = {-1, -1};
};

} // namespace

void TestRelayConsole::listenerFailureEndsWithOneOncePairsHaveEnded()
{
    ReportPipe pipe;
    QByteArray lines;
    {
        RelayFixture relay;
        RawListener remote;
        remote.Echo = true;
        RelayConsole console(Main, Log, false, true, pipe.writeEnd());
        QSignalSpy finished(&console, &RelayConsole::Finished);
        const quint16 port = relay.listen(QStringLiteral("127.0.0.1"), remote.port());
        QVERIFY(port != 0);
        auto first = RawPeer::connectTo(port);
        QVERIFY(relay.waitForPairs(1));

        // The next accept fails in its handler, which ends listening, as an accept whose handling
        // throws does; the pair already open goes on.
        const auto connect = WSocketServer->OnClientConnect;
        WSocketServer->OnClientConnect = [connect](TWSocketServer* s, TWSocketClient* c,
                                                   quint16 e) {
            if (s->ClientCount() > 1)
                throw std::runtime_error("no more pairs");
            connect(s, c, e);
        };
        auto second = RawPeer::connectTo(port);
        QVERIFY(waitFor([] { return !WSocketServer->Listening(); }));
        settle();
        QCOMPARE(finished.size(), 0);
        first->write("still relayed");
        QVERIFY(waitFor([&] { return first->received == "still relayed"; }));

        second->close();
        first->close();
        QVERIFY(finished.wait(kGenerousWaitMs));
        QCOMPARE(finished.first().first().toInt(), 1);
    }
    lines = pipe.read();
    QVERIFY2(lines.contains("trafficlens: listening on 0.0.0.0:"), lines.constData());
    QVERIFY2(lines.contains(" stopped: no more pairs\n"), lines.constData());
}

void TestRelayConsole::terminationEndsWithZero()
{
    ReportPipe pipe;
    {
        RelayFixture relay;
        RelayConsole console(Main, Log, false, true, pipe.writeEnd());
        QSignalSpy finished(&console, &RelayConsole::Finished);
        const quint16 port = relay.listen(QStringLiteral("127.0.0.1"), refusingPort());
        QVERIFY(port != 0);
        console.TerminationRequested();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toInt(), 0);
    }
    const QByteArray lines = pipe.read();
    QVERIFY2(lines.contains("stopped: the program was asked to end\n"), lines.constData());
}

void TestRelayConsole::withWindowListeningStopsWithoutEnding()
{
    ReportPipe pipe;
    {
        RelayFixture relay;
        RelayConsole console(Main, Log, false, false, pipe.writeEnd());
        QSignalSpy finished(&console, &RelayConsole::Finished);
        const quint16 port = relay.listen(QStringLiteral("127.0.0.1"), refusingPort());
        QVERIFY(port != 0);
        relay.clickListen();
        QVERIFY(waitFor([] { return Main->ListenTag() == 0; }));
        settle();
        QCOMPARE(finished.size(), 0);
    }
    const QByteArray lines = pipe.read();
    const QList<QByteArray> each = lines.trimmed().split('\n');
    QCOMPARE(each.size(), 2);
    QVERIFY2(each.at(0).startsWith("trafficlens: listening on 0.0.0.0:"), lines.constData());
    QVERIFY2(each.at(1).startsWith("trafficlens: listening on port ") &&
                 each.at(1).endsWith(" stopped"),
             lines.constData());
}

void TestRelayConsole::errorsAlwaysConnectionsOnlyWhenVerbose()
{
    for (const bool verbose : {false, true}) {
        ReportPipe pipe;
        {
            RelayFixture relay;
            RawListener remote;
            remote.Echo = true;
            RelayConsole console(Main, Log, verbose, true, pipe.writeEnd());
            const quint16 port = relay.listen(QStringLiteral("127.0.0.1"), remote.port());
            QVERIFY(port != 0);
            auto peer = RawPeer::connectTo(port);
            peer->write("hello");
            QVERIFY(waitFor([&] { return peer->received == "hello"; }));
            peer->shutdownWrite();
            QVERIFY(waitFor([&] { return peer->eof; }));
            peer->close();
            QVERIFY(relay.waitForPairs(0));
            relay.clickListen();
            QVERIFY(waitFor([] { return Main->ListenTag() == 0; }));
            Main->RemotePort->setText(QString::number(refusingPort()));
            relay.clickListen();
            QVERIFY(waitFor([] { return Main->ListenTag() == 1; }));
            auto refused = RawPeer::connectTo(WSocketServer->LocalPort());
            QVERIFY(waitFor([&] { return refused->eof || !refused->isOpen(); }));
            refused->close();
            QVERIFY(relay.waitForPairs(0));
        }
        const QByteArray lines = pipe.read();
        QVERIFY2(lines.contains(": Error: Remote not reached: Connection refused\n"),
                 lines.constData());
        QCOMPARE(lines.contains(": connection opened from 127.0.0.1:"), verbose);
        QCOMPARE(lines.contains(" closed: 5 bytes to the remote, 5 to the local side\n"), verbose);
        QVERIFY2(!lines.contains("hello"), lines.constData());
    }
}

void TestRelayConsole::linesOfEntries()
{
    PairBook pairs;
    PairEndpoints ends;
    ends.localKnown = true;
    ends.localAddress = 0x7F000001;
    ends.localPort = 40000;
    pairs.setEndpoints(7, ends);
    const auto line = [&pairs](const LogEntry& entry, bool verbose) {
        return ConsoleReport::LineFor(entry, verbose, &pairs);
    };
    // Traffic is never told, however it looks.
    QCOMPARE(line(LogEntry{1, "Error: x", EntryOrigin{7, StreamDirection::Upstream}, "data"}, true),
             QString());
    QCOMPARE(line(LogEntry{1, "Error: Remote not reached", EntryOrigin{7}, "Connection refused",
                           EntryKind::Notice},
                  false),
             QStringLiteral("pair 7: Error: Remote not reached: Connection refused"));
    // The log's own notices, of no pair, are problems of the log or the capture.
    QCOMPARE(line(LogEntry{0, "Capture to x stopped: disk full", {}, {}, EntryKind::Notice}, false),
             QStringLiteral("Capture to x stopped: disk full"));
    // Control characters cannot break the line or move a terminal's cursor.
    QCOMPARE(
        line(
            LogEntry{
                1, "Error: handler failed: a\r\nb\x1b[2J", EntryOrigin{7}, {}, EntryKind::Notice},
            false),
        QStringLiteral("pair 7: Error: handler failed: a  b [2J"));
    const LogEntry opened{1, "Connection Opened", EntryOrigin{7}, {}, EntryKind::Notice};
    QCOMPARE(line(opened, false), QString());
    QCOMPARE(
        line(opened, true),
        QStringLiteral("pair 7: connection opened from 127.0.0.1:40000 to an unknown address"));
    // An IPv6 end is written as a user types it, in brackets; a mapped one as IPv4.
    PairEndpoints six;
    six.localKnown = true;
    six.localIPv6 = true;
    six.localAddress6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    six.localPort = 40001;
    six.remoteKnown = true;
    six.remoteAddress = 0x7F000001;
    six.remotePort = 110;
    pairs.setEndpoints(8, six);
    QCOMPARE(line(LogEntry{1, "Connection Opened", EntryOrigin{8}, {}, EntryKind::Notice}, true),
             QStringLiteral("pair 8: connection opened from [::1]:40001 to 127.0.0.1:110"));
    const QString longLine = line(
        LogEntry{1, "Error: x", EntryOrigin{7}, QByteArray(5000, 'y'), EntryKind::Notice}, false);
    QCOMPARE(longLine.size(), ConsoleReport::kMaxLineChars + 3);
}

QTEST_MAIN(TestRelayConsole)
#include "tst_relayconsole.moc"
