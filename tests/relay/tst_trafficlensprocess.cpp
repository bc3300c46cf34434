#include "TsharkStreams.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <map>
#include <memory>

// The installed program as a script runs it: options on the command line, a live capture that a
// packet analyser reads while the relay runs, and an end by SIGTERM; every wait is bounded.
class TestTrafficlensProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startFailureExitsWithOne();
    void badOptionExitsWithTwo();
    void badThreadCountExitsWithTwo_data();
    void badThreadCountExitsWithTwo();
    void unwritableCaptureExitsWithOne();
    void captureAtASymbolicLinkExitsWithOne();
    void captureToStandardOutput();
    void captureHoldsEveryPairBothWays_data();
    void captureHoldsEveryPairBothWays();

private:
    QTemporaryDir dir_;
};

namespace {

// Bounds waits that end as soon as what they wait for has happened; generous, since the program
// under test may be a sanitizer build on a loaded machine.
constexpr int kWaitMs = 60000;

QProcessEnvironment offscreen()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The program's settings go to a folder of the test's own, never to the user's.
    static const QTemporaryDir settings;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), settings.path());
    return env;
}

// A port that was free a moment ago on the loopback address.
quint16 freePort(const QHostAddress& loopback = QHostAddress(QHostAddress::LocalHost))
{
    QTcpServer probe;
    if (!probe.listen(loopback, 0))
        return 0;
    return probe.serverPort();
}

QByteArray randomBytes(QRandomGenerator& random, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(random.bounded(256));
    return bytes;
}

// The remote side: answers each connection with a reply of its own once it has received the
// bytes it expects, then closes.
class AnsweringServer : public QObject
{
public:
    explicit AnsweringServer(QRandomGenerator& random) : random_(random)
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    received_[s] += s->readAll();
                    if (received_[s].size() < expected)
                        return;
                    const QByteArray reply = randomBytes(random_, 1000 + 40000 * replies_.size());
                    replies_.push_back({received_[s], reply});
                    // The socket's address may be reused by a later connection.
                    received_.erase(s);
                    s->write(reply);
                    s->disconnectFromHost();
                });
            }
        });
    }
    qsizetype expected = 0;
    bool listen(const QHostAddress& address) { return server_.listen(address, 0); }
    quint16 port() const { return server_.serverPort(); }
    // What each connection sent and what it was answered, in the order the answers went.
    std::vector<std::pair<QByteArray, QByteArray>> replies_;

private:
    QRandomGenerator& random_;
    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> received_;
};

} // namespace

void TestTrafficlensProcess::initTestCase()
{
    QVERIFY(dir_.isValid());
}

// A start that fails leaves the capture file of an earlier run as it was.
void TestTrafficlensProcess::startFailureExitsWithOne()
{
    const QString capture = dir_.filePath(QStringLiteral("earlier.pcapng"));
    {
        QFile earlier(capture);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier capture");
    }
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::Any, 0));
    QProcess relay;
    relay.setProcessEnvironment(offscreen());
    relay.start(QStringLiteral(TRAFFICLENS_PROGRAM),
                {QStringLiteral("--listen"), QString::number(taken.serverPort()),
                 QStringLiteral("--start"), QStringLiteral("--capture"), capture});
    QVERIFY(relay.waitForFinished(kWaitMs));
    QCOMPARE(relay.exitStatus(), QProcess::NormalExit);
    QCOMPARE(relay.exitCode(), 1);
    const QByteArray error = relay.readAllStandardError();
    QVERIFY2(error.contains("cannot listen: Error 98 in function Bind"), error.constData());
    QFile check(capture);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("an earlier capture"));
}

void TestTrafficlensProcess::badOptionExitsWithTwo()
{
    QProcess relay;
    relay.setProcessEnvironment(offscreen());
    relay.start(QStringLiteral(TRAFFICLENS_PROGRAM),
                {QStringLiteral("--listen"), QStringLiteral("99999")});
    QVERIFY(relay.waitForFinished(kWaitMs));
    QCOMPARE(relay.exitCode(), 2);
    QVERIFY(relay.readAllStandardError().contains("above 65535"));
}

void TestTrafficlensProcess::badThreadCountExitsWithTwo_data()
{
    QTest::addColumn<QString>("count");
    QTest::newRow("0") << "0";
    QTest::newRow("65") << "65";
    QTest::newRow("-1") << "-1";
    QTest::newRow("x") << "x";
}

void TestTrafficlensProcess::badThreadCountExitsWithTwo()
{
    QFETCH(QString, count);
    QProcess relay;
    relay.setProcessEnvironment(offscreen());
    relay.start(QStringLiteral(TRAFFICLENS_PROGRAM), {QStringLiteral("--threads=") + count});
    QVERIFY(relay.waitForFinished(kWaitMs));
    QCOMPARE(relay.exitCode(), 2);
    const QByteArray error = relay.readAllStandardError();
    QVERIFY2(error.contains("--threads: \"" + count.toLatin1() + "\" is not a number from 1 to 64"),
             error.constData());
}

void TestTrafficlensProcess::unwritableCaptureExitsWithOne()
{
    QProcess relay;
    relay.setProcessEnvironment(offscreen());
    // A device that takes no byte: the header cannot be written, and nothing is started.
    relay.start(QStringLiteral(TRAFFICLENS_PROGRAM),
                {QStringLiteral("--capture"), QStringLiteral("/dev/full")});
    QVERIFY(relay.waitForFinished(kWaitMs));
    QCOMPARE(relay.exitCode(), 1);
    const QByteArray error = relay.readAllStandardError();
    QVERIFY2(error.contains("cannot be written"), error.constData());
}

// A capture holds the traffic: a symbolic link at its name (planted in a shared folder, say) is
// refused at the start, and nothing is written through it.
void TestTrafficlensProcess::captureAtASymbolicLinkExitsWithOne()
{
    const QString target = dir_.filePath(QStringLiteral("link-target"));
    const QString link = dir_.filePath(QStringLiteral("link.pcapng"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("someone else's");
    }
    QVERIFY(QFile::link(target, link));
    QProcess relay;
    relay.setProcessEnvironment(offscreen());
    relay.start(QStringLiteral(TRAFFICLENS_PROGRAM), {QStringLiteral("--capture"), link});
    QVERIFY(relay.waitForFinished(kWaitMs));
    QCOMPARE(relay.exitCode(), 1);
    const QByteArray error = relay.readAllStandardError();
    QVERIFY2(error.contains("symbolic link"), error.constData());
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    QFile check(target);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("someone else's"));
}

// The system's name for the standard output is a link too, and the one kind that is followed: a
// packet analyser reads the capture from the program's output.
void TestTrafficlensProcess::captureToStandardOutput()
{
    QProcess relay;
    relay.setProcessEnvironment(offscreen());
    for (int attempt = 0; attempt < 5 && relay.state() == QProcess::NotRunning; ++attempt) {
        const quint16 port = freePort();
        QVERIFY(port != 0);
        relay.start(QStringLiteral(TRAFFICLENS_PROGRAM),
                    {QStringLiteral("--listen"), QString::number(port), QStringLiteral("--bind"),
                     QStringLiteral("127.0.0.1"), QStringLiteral("--start"),
                     QStringLiteral("--capture"), QStringLiteral("/dev/stdout")});
        QVERIFY(relay.waitForStarted(kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(
            relay.bytesAvailable() >= 4 || relay.state() == QProcess::NotRunning, kWaitMs);
        if (relay.state() == QProcess::NotRunning) {
            const QByteArray error = relay.readAllStandardError();
            QVERIFY2(error.contains("Error 98"), error.constData());
        }
    }
    QVERIFY2(relay.state() == QProcess::Running, "every port tried was taken");
    QCOMPARE(relay.read(4), QByteArray("\x0A\x0D\x0D\x0A", 4));
    ::kill(pid_t(relay.processId()), SIGTERM);
    QVERIFY(relay.waitForFinished(kWaitMs));
    QCOMPARE(relay.exitCode(), 0);
}

void TestTrafficlensProcess::captureHoldsEveryPairBothWays_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("ipv6");
    QTest::newRow("text") << false << false;
    QTest::newRow("hex") << true << false;
    QTest::newRow("IPv6") << false << true;
}

void TestTrafficlensProcess::captureHoldsEveryPairBothWays()
{
    QFETCH(bool, hex);
    QFETCH(bool, ipv6);
    if (TsharkPath().isEmpty())
        QSKIP("tshark is not installed (scripts/install-deps.sh installs it)");
    const QHostAddress loopback(ipv6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost);
    QRandomGenerator random(hex ? 3 : 5);
    AnsweringServer remote(random);
    const bool listening = remote.listen(loopback);
    if (ipv6 && !listening)
        QSKIP("this machine has no IPv6 loopback address (::1)");
    QVERIFY(listening);
    const QString host = ipv6 ? QStringLiteral("[::1]") : QStringLiteral("127.0.0.1");
    const QString capture = dir_.filePath(QStringLiteral("live-%1-%2.pcapng").arg(hex).arg(ipv6));

    // With --start the capture file takes its name once the relay listens, which tells that the
    // relay, and no other program, has the port. A port that was free a moment ago may have been
    // taken before the relay could listen on it; the relay then ends at once, and another port
    // is tried.
    QProcess relay;
    relay.setProcessEnvironment(offscreen());
    quint16 port = 0;
    for (int attempt = 0; attempt < 5 && relay.state() == QProcess::NotRunning; ++attempt) {
        port = freePort(loopback);
        QVERIFY(port != 0);
        QStringList arguments{QStringLiteral("--listen"),
                              QString::number(port),
                              QStringLiteral("--bind"),
                              loopback.toString(),
                              QStringLiteral("--remote"),
                              QStringLiteral("%1:%2").arg(host).arg(remote.port()),
                              QStringLiteral("--start"),
                              QStringLiteral("--capture"),
                              capture};
        if (hex)
            arguments << QStringLiteral("--hex");
        relay.start(QStringLiteral(TRAFFICLENS_PROGRAM), arguments);
        QVERIFY(relay.waitForStarted(kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(capture) || relay.state() == QProcess::NotRunning,
                                 kWaitMs);
        if (relay.state() == QProcess::NotRunning) {
            const QByteArray error = relay.readAllStandardError();
            QVERIFY2(error.contains("Error 98"), error.constData());
        }
    }
    QVERIFY2(relay.state() == QProcess::Running, "every port tried was taken");

    // Three pairs, one after the other; each client sends, and reads the answer until the remote
    // side has closed.
    constexpr int kPairs = 3;
    std::map<quint16, std::pair<QByteArray, QByteArray>> sentByClientPort;
    for (int i = 0; i < kPairs; ++i) {
        QTcpSocket client;
        client.connectToHost(loopback, port);
        QVERIFY2(client.waitForConnected(kWaitMs), "the relay does not listen");
        const quint16 clientPort = client.localPort();
        const QByteArray sent = randomBytes(random, 70000 * i + 11);
        QByteArray answer;
        connect(&client, &QTcpSocket::readyRead, &client, [&] { answer += client.readAll(); });
        remote.expected = sent.size();
        client.write(sent);
        QTRY_VERIFY_WITH_TIMEOUT(remote.replies_.size() == size_t(i + 1), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(client.state() == QAbstractSocket::UnconnectedState, kWaitMs);
        QCOMPARE(remote.replies_.back().first, sent);
        QCOMPARE(answer, remote.replies_.back().second);
        sentByClientPort[clientPort] = {sent, answer};
    }

    // The capture is readable while the relay runs: it is flushed at least every second. The
    // capture is encoded on a thread of its own, so a stream may show in the file before all of
    // its bytes do; the check waits until every stream is whole, and says what differed if one
    // never is.
    QString error;
    QTRY_VERIFY_WITH_TIMEOUT(CountTcpStreams(capture, &error) == kPairs, kWaitMs);
    const auto streamsWhole = [&](QString* why) {
        for (int i = 0; i < kPairs; ++i) {
            FollowedStream followed;
            if (!FollowTcpStream(capture, i, &followed, why))
                return false;
            const quint16 clientPort = followed.node0.section(u':', -1).toUShort();
            if (followed.node1 != QStringLiteral("%1:%2").arg(host).arg(remote.port()) ||
                !sentByClientPort.count(clientPort)) {
                *why = QStringLiteral("stream %1 runs %2 to %3")
                           .arg(i)
                           .arg(followed.node0, followed.node1);
                return false;
            }
            const auto& expected = sentByClientPort[clientPort];
            if (followed.fromNode0 != expected.first || followed.fromNode1 != expected.second) {
                *why = QStringLiteral("stream %1: %2 of %3 bytes from the client, %4 of %5 from "
                                      "the remote")
                           .arg(i)
                           .arg(followed.fromNode0.size())
                           .arg(expected.first.size())
                           .arg(followed.fromNode1.size())
                           .arg(expected.second.size());
                return false;
            }
        }
        return true;
    };
    QElapsedTimer waited;
    waited.start();
    while (!streamsWhole(&error) && waited.elapsed() < kWaitMs)
        QTest::qWait(200);
    QVERIFY2(streamsWhole(&error), qPrintable(error));
    // Packets of the pairs' family only, every checksum right.
    const int packets = CountPackets(capture, QStringLiteral("frame"), &error);
    QCOMPARE(CountPackets(capture, ipv6 ? QStringLiteral("ipv6") : QStringLiteral("ip"), &error),
             packets);
    QCOMPARE(CountPackets(capture, QStringLiteral("tcp.checksum.status == 1"), &error), packets);

    // SIGTERM ends the program as closing its main window does: a normal exit with status 0.
    ::kill(pid_t(relay.processId()), SIGTERM);
    QVERIFY(relay.waitForFinished(kWaitMs));
    QCOMPARE(relay.exitStatus(), QProcess::NormalExit);
    QCOMPARE(relay.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestTrafficlensProcess)
#include "tst_trafficlensprocess.moc"
