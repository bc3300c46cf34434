#include "LogFileJob.h"
#include "LogSaver.h"
#include "LogStore.h"
#include "TsharkStreams.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <map>
#include <memory>
#include <sys/stat.h>

// The program run as on a server: no display at all, the relay started without a window, its
// log on standard output or in a file, its lines on standard error, and its end by a signal or a
// failure, each with its exit status. Every wait is bounded, and every child is ended by its
// process id.
class TestTrafficlensHeadless : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void logOnStandardOutputEqualsSave_data();
    void logOnStandardOutputEqualsSave();
    void logIsTheSameInBothLanguages();
    void systemTextsInTheLogStayEnglish();
    void noDisplayWithoutStartExitsWithOne();
    void helpNeedsNoDisplay();
    void startWithoutDisplayRunsWithoutWindow();
    void failedStartExitsWithOneAndLeavesNoFile();
    void missingLogFolderExitsWithOne();
    void fullLogDeviceStopsOnlyTheLog();
    void interruptCompletesCaptureAndLog();

private:
    QTemporaryDir dir_;
};

namespace {

// Generous, since the program under test may be a sanitizer build on a loaded machine; a wait
// ends as soon as what it waits for has happened.
constexpr int kWaitMs = 60000;

const QStringList kDisplayVariables{QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                    QStringLiteral("QT_QPA_PLATFORM")};

QProcessEnvironment noDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& variable : kDisplayVariables)
        env.remove(variable);
    // As in many a session on a server: the toolkit would say so, and must not.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    return env;
}

QByteArray randomBytes(QRandomGenerator& random, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(random.bounded(256));
    return bytes;
}

// The relay as a child process: its output gathered as it comes, its listening port read from
// its first line on standard error.
class Relay
{
public:
    explicit Relay(const QStringList& arguments, const QProcessEnvironment& env = noDisplay())
    {
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TRAFFICLENS_PROGRAM), arguments);
    }
    ~Relay()
    {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGKILL);
            process.waitForFinished(kWaitMs);
        }
    }
    void gather()
    {
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
    }
    // Waits until the relay listens, and returns its port; 0 when it ended first.
    quint16 waitForListening()
    {
        static const QRegularExpression line(
            QStringLiteral("trafficlens: listening on [0-9.]+:([0-9]+), relaying to "));
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kWaitMs) {
            gather();
            const QRegularExpressionMatch m = line.match(QString::fromLocal8Bit(err));
            if (m.hasMatch())
                return quint16(m.captured(1).toUInt());
            if (process.state() == QProcess::NotRunning)
                return 0;
            process.waitForReadyRead(100);
        }
        return 0;
    }
    bool waitForOutput(const QByteArray& text, int count = 1)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kWaitMs) {
            gather();
            if (out.count(text) >= count)
                return true;
            if (process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(100);
        }
        return false;
    }
    // Sends Signal and waits for the end; the exit code, or -1 when it did not end normally.
    int endWith(int signal)
    {
        ::kill(pid_t(process.processId()), signal);
        return waitForEnd();
    }
    int waitForEnd()
    {
        if (!process.waitForFinished(kWaitMs))
            return -1;
        gather();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    // The lines of the program's own on standard error, without what the toolkit may say.
    QStringList ownLines() const
    {
        QStringList lines;
        for (const QString& l : QString::fromLocal8Bit(err).split(u'\n'))
            if (l.startsWith(QLatin1String("trafficlens: ")))
                lines.append(l);
        return lines;
    }

    QProcess process;
    QByteArray out;
    QByteArray err;
};

// The remote side: answers each connection once it has received what it expects, then closes.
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
                    received_.erase(s);
                    const QByteArray reply = randomBytes(random_, replySize);
                    replies.push_back(reply);
                    s->write(reply);
                    if (closeAfterReply)
                        s->disconnectFromHost();
                });
            }
        });
    }
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server_.serverPort(); }
    qsizetype expected = 0;
    qsizetype replySize = 1000;
    bool closeAfterReply = true;
    std::vector<QByteArray> replies;

private:
    QRandomGenerator& random_;
    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> received_;
};

// One pair through the relay: the client sends Sent and reads until the remote has answered and,
// with WaitForClose, closed. Returns the answer.
QByteArray exchange(quint16 port, const QByteArray& sent, AnsweringServer& remote,
                    bool waitForClose, std::unique_ptr<QTcpSocket>* keep = nullptr)
{
    auto client = std::make_unique<QTcpSocket>();
    client->connectToHost(QHostAddress::LocalHost, port);
    if (!client->waitForConnected(kWaitMs))
        return QByteArray();
    remote.expected = sent.size();
    const size_t before = remote.replies.size();
    client->write(sent);
    QByteArray answer;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kWaitMs) {
        answer += client->readAll();
        const bool answered =
            remote.replies.size() > before && answer.size() == remote.replies.back().size();
        if (answered && (!waitForClose || client->state() == QAbstractSocket::UnconnectedState))
            break;
        QTest::qWait(10);
    }
    if (keep)
        *keep = std::move(client);
    return answer;
}

// The entries of a log text made by the relay, read back into a store so that Save log can write
// them: each title line gives its date-time text, and each body the number of bytes it shows,
// which are taken from the streams the test sent and received, in order. Returns an error, or
// an empty text with Store filled.
QString readBack(const QByteArray& text, QByteArray upstream, QByteArray downstream, bool hex,
                 LogStore& store)
{
    const QStringList titles{QStringLiteral("Connection Opened"), QStringLiteral("From Local"),
                             QStringLiteral("From Remote"), QStringLiteral("Connection Closed")};
    QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || !lines.last().isEmpty())
        return QStringLiteral("the text does not end with a line break");
    lines.removeLast();
    bool lastLineEmpty = true;
    for (qsizetype i = 0; i < lines.size();) {
        if (!lastLineEmpty && !lines[i++].isEmpty())
            return QStringLiteral("no empty line above line %1").arg(i);
        if (i >= lines.size())
            return QStringLiteral("the text ends after a separator");
        const QString titleLine = QString::fromUtf8(lines[i++]);
        QString title;
        for (const QString& t : titles)
            if (titleLine.endsWith(QLatin1Char(' ') + t))
                title = t;
        if (title.isEmpty())
            return QStringLiteral("unexpected title line \"%1\"").arg(titleLine);
        const QString dateTime = titleLine.left(titleLine.size() - title.size() - 1);
        const bool traffic = title.startsWith(QLatin1String("From"));
        qsizetype bytes = 0;
        if (traffic && hex) {
            qsizetype bodyLines = 0;
            QString last;
            while (i < lines.size() && !lines[i].isEmpty()) {
                last = QString::fromUtf8(lines[i++]);
                ++bodyLines;
            }
            bytes = bodyLines == 0 ? 0 : 16 * (bodyLines - 1) + last.size() - 53;
        } else {
            if (i >= lines.size())
                return QStringLiteral("no body after \"%1\"").arg(titleLine);
            bytes = QString::fromUtf8(lines[i++]).size();
            if (!traffic && bytes != 0)
                return QStringLiteral("a notice with words: \"%1\"").arg(titleLine);
        }
        QByteArray data;
        if (traffic) {
            QByteArray& stream = title == QLatin1String("From Local") ? upstream : downstream;
            if (bytes > stream.size())
                return QStringLiteral("more bytes shown than were sent under \"%1\"")
                    .arg(titleLine);
            data = stream.left(bytes);
            stream.remove(0, bytes);
        }
        store.append(dateTime, title.toUtf8(), 0, traffic && hex, data);
        lastLineEmpty = !(traffic && hex) && data.isEmpty();
    }
    if (!upstream.isEmpty() || !downstream.isEmpty())
        return QStringLiteral("%1 bytes sent and %2 received are not in the log")
            .arg(upstream.size())
            .arg(downstream.size());
    store.catchUp();
    return QString();
}

} // namespace

void TestTrafficlensHeadless::initTestCase()
{
    QVERIFY(dir_.isValid());
}

void TestTrafficlensHeadless::logOnStandardOutputEqualsSave_data()
{
    QTest::addColumn<bool>("hex");
    QTest::newRow("text") << false;
    QTest::newRow("hex") << true;
}

// The log on standard output holds every byte both ways, as entries whose text is the text Save
// log writes of the same entries.
void TestTrafficlensHeadless::logOnStandardOutputEqualsSave()
{
    QFETCH(bool, hex);
    QRandomGenerator random(hex ? 11 : 13);
    AnsweringServer remote(random);
    QVERIFY(remote.listen());
    QStringList arguments{QStringLiteral("--no-window"),
                          QStringLiteral("--listen"),
                          QStringLiteral("0"),
                          QStringLiteral("--bind"),
                          QStringLiteral("127.0.0.1"),
                          QStringLiteral("--remote"),
                          QStringLiteral("127.0.0.1:%1").arg(remote.port()),
                          QStringLiteral("--log"),
                          QStringLiteral("-"),
                          QStringLiteral("--verbose")};
    if (hex)
        arguments << QStringLiteral("--hex");
    Relay relay(arguments);
    const quint16 port = relay.waitForListening();
    QVERIFY2(port != 0, relay.err.constData());

    QByteArray upstream;
    QByteArray downstream;
    constexpr int kPairs = 2;
    for (int i = 0; i < kPairs; ++i) {
        const QByteArray sent = randomBytes(random, 300 + 2000 * i);
        remote.replySize = 500 + 100 * i;
        const QByteArray answer = exchange(port, sent, remote, true);
        QVERIFY(!remote.replies.empty());
        QCOMPARE(answer, remote.replies.back());
        upstream += sent;
        downstream += answer;
        // The pairs follow one another in the log as they did on the wire.
        QVERIFY2(relay.waitForOutput(" Connection Closed\n", i + 1), relay.err.constData());
    }
    QCOMPARE(relay.endWith(SIGTERM), 0);

    LogStore store;
    const QString problem = readBack(relay.out, upstream, downstream, hex, store);
    QVERIFY2(problem.isEmpty(),
             qPrintable(problem + QStringLiteral("\n") + QString::fromUtf8(relay.out.left(4000))));
    QVERIFY(store.entryCount() >= 4 * kPairs);
    const QString saved = dir_.filePath(QStringLiteral("saved-%1.txt").arg(hex));
    LogSaver saver(store);
    QCOMPARE(LogFileJob::runToEnd(saver, saved), QString());
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray expected = file.readAll();
    QCOMPARE(relay.out.size(), expected.size());
    QVERIFY(relay.out == expected);

    const QStringList lines = relay.ownLines();
    QCOMPARE(lines.size(), 2 + 2 * kPairs);
    // Nothing but the program's own lines: scripts read them.
    QVERIFY2(!relay.err.contains("XDG_RUNTIME_DIR"), relay.err.constData());
    QCOMPARE(lines.first(), QStringLiteral("trafficlens: listening on 127.0.0.1:%1, relaying to "
                                           "127.0.0.1:%2")
                                .arg(port)
                                .arg(remote.port()));
    for (int i = 0; i < kPairs; ++i) {
        QVERIFY2(lines[1 + 2 * i].startsWith(
                     QStringLiteral("trafficlens: pair %1: connection opened from 127.0.0.1:")
                         .arg(i + 1)),
                 qPrintable(lines[1 + 2 * i]));
        QVERIFY2(lines[2 + 2 * i].endsWith(QStringLiteral(" closed: %1 bytes to the remote, %2 to "
                                                          "the local side")
                                               .arg(300 + 2000 * i)
                                               .arg(500 + 100 * i)),
                 qPrintable(lines[2 + 2 * i]));
    }
    QCOMPARE(lines.last(), QStringLiteral("trafficlens: listening on port %1 stopped: the program "
                                          "was asked to end")
                               .arg(port));
}

// The same pair through the program under an English and under a Russian locale, with the date
// format held fixed: the log on standard output and the program's lines on standard error are the
// same, but for the numbers that differ from run to run (times, ports), which are masked.
void TestTrafficlensHeadless::logIsTheSameInBothLanguages()
{
    static const QRegularExpression Digits(QStringLiteral("[0-9]+"));
    const auto masked = [](const QByteArray& text) {
        return QString::fromUtf8(text).replace(Digits, QStringLiteral("#"));
    };
    QString output[2];
    QString errors[2];
    const char* const languages[] = {"en", "ru"};
    for (int run = 0; run < 2; ++run) {
        QRandomGenerator random(17);
        AnsweringServer remote(random);
        QVERIFY(remote.listen());
        remote.replySize = 40;
        QProcessEnvironment env = noDisplay();
        env.remove(QStringLiteral("LC_ALL"));
        env.insert(QStringLiteral("LANGUAGE"), QString::fromLatin1(languages[run]));
        env.insert(QStringLiteral("LC_TIME"), QStringLiteral("C.UTF-8"));
        Relay relay({QStringLiteral("--no-window"), QStringLiteral("--listen"), QStringLiteral("0"),
                     QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("--remote"), QStringLiteral("127.0.0.1:%1").arg(remote.port()),
                     QStringLiteral("--log"), QStringLiteral("-"), QStringLiteral("--verbose")},
                    env);
        const quint16 port = relay.waitForListening();
        QVERIFY2(port != 0, relay.err.constData());
        const QByteArray sent("USER test\r\nPASS secret\r\n");
        QCOMPARE(exchange(port, sent, remote, true).size(), 40);
        QVERIFY2(relay.waitForOutput(" Connection Closed\n"), relay.err.constData());
        QCOMPARE(relay.endWith(SIGTERM), 0);
        QVERIFY(relay.out.contains("USER test"));
        output[run] = masked(relay.out);
        errors[run] = masked(relay.ownLines().join(QLatin1Char('\n')).toUtf8());
    }
    QCOMPARE(output[1], output[0]);
    QCOMPARE(errors[1], errors[0]);
    QVERIFY(errors[0].contains(QStringLiteral("trafficlens: listening on #.#.#.#:#, relaying to")));
}

// The system's own words in what the relay records (here why the remote was not reached) stay
// English under a Russian message locale, even where the C library has them in Russian.
void TestTrafficlensHeadless::systemTextsInTheLogStayEnglish()
{
    quint16 closedPort = 0;
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        closedPort = server.serverPort();
    }
    QProcessEnvironment env = noDisplay();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("ru"));
    Relay relay({QStringLiteral("--no-window"), QStringLiteral("--listen"), QStringLiteral("0"),
                 QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--remote"),
                 QStringLiteral("127.0.0.1:%1").arg(closedPort), QStringLiteral("--log"),
                 QStringLiteral("-")},
                env);
    const quint16 port = relay.waitForListening();
    QVERIFY2(port != 0, relay.err.constData());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(kWaitMs));
    QVERIFY2(relay.waitForOutput("Remote not reached: "), relay.out.constData());
    // An interrupted relay completes its log before it exits.
    QCOMPARE(relay.endWith(SIGTERM), 0);
    QVERIFY2(relay.out.contains("Connection refused"), relay.out.constData());
    QVERIFY2(relay.err.contains("Connection refused"), relay.err.constData());
}

void TestTrafficlensHeadless::noDisplayWithoutStartExitsWithOne()
{
    Relay relay({QStringLiteral("--listen"), QStringLiteral("0")});
    QCOMPARE(relay.waitForEnd(), 1);
    QVERIFY2(relay.err.contains("there is no display") && relay.err.contains("--no-window"),
             relay.err.constData());
}

void TestTrafficlensHeadless::helpNeedsNoDisplay()
{
    for (const QString& request : {QStringLiteral("--help"), QStringLiteral("--version")}) {
        Relay relay({request});
        QCOMPARE(relay.waitForEnd(), 0);
        QVERIFY2(relay.out.startsWith("Usage: trafficlens") || relay.out.startsWith("trafficlens "),
                 relay.out.constData());
    }
    Relay relay({QStringLiteral("--help")});
    QCOMPARE(relay.waitForEnd(), 0);
    for (const char* option : {"--no-window", "--log FILE", "--verbose"})
        QVERIFY2(relay.out.contains(option), option);
}

// Without a display, --start alone runs the relay without a window.
void TestTrafficlensHeadless::startWithoutDisplayRunsWithoutWindow()
{
    QRandomGenerator random(17);
    AnsweringServer remote(random);
    QVERIFY(remote.listen());
    Relay relay({QStringLiteral("--start"), QStringLiteral("--listen"), QStringLiteral("0"),
                 QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--remote"),
                 QStringLiteral("127.0.0.1:%1").arg(remote.port())});
    const quint16 port = relay.waitForListening();
    QVERIFY2(port != 0, relay.err.constData());
    const QByteArray sent = randomBytes(random, 5000);
    const QByteArray answer = exchange(port, sent, remote, true);
    QVERIFY(!remote.replies.empty());
    QCOMPARE(answer, remote.replies.back());
    QCOMPARE(relay.endWith(SIGINT), 0);
}

// A start that fails leaves no log file, and an earlier one as it was.
void TestTrafficlensHeadless::failedStartExitsWithOneAndLeavesNoFile()
{
    const QString folder = dir_.filePath(QStringLiteral("failed"));
    QVERIFY(QDir().mkpath(folder));
    const QString earlier = folder + QStringLiteral("/earlier.txt");
    {
        QFile file(earlier);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("an earlier log");
    }
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::Any, 0));
    for (const QString& log : {earlier, folder + QStringLiteral("/new.txt")}) {
        Relay relay({QStringLiteral("--no-window"), QStringLiteral("--listen"),
                     QString::number(taken.serverPort()), QStringLiteral("--log"), log});
        QCOMPARE(relay.waitForEnd(), 1);
        QVERIFY2(relay.err.contains("cannot listen: Error 98"), relay.err.constData());
    }
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("earlier.txt")});
    QFile check(earlier);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("an earlier log"));
}

void TestTrafficlensHeadless::missingLogFolderExitsWithOne()
{
    const QString log = dir_.filePath(QStringLiteral("missing/log.txt"));
    Relay relay({QStringLiteral("--no-window"), QStringLiteral("--listen"), QStringLiteral("0"),
                 QStringLiteral("--log"), log});
    QCOMPARE(relay.waitForEnd(), 1);
    QVERIFY2(relay.err.contains("cannot be written: No such file or directory"),
             relay.err.constData());
    QVERIFY(relay.ownLines().filter(QStringLiteral("listening on")).isEmpty());
}

// A log that cannot be written stops with a line on standard error; the relay goes on.
void TestTrafficlensHeadless::fullLogDeviceStopsOnlyTheLog()
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("this system has no /dev/full");
    QRandomGenerator random(19);
    AnsweringServer remote(random);
    QVERIFY(remote.listen());
    Relay relay({QStringLiteral("--no-window"), QStringLiteral("--listen"), QStringLiteral("0"),
                 QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--remote"),
                 QStringLiteral("127.0.0.1:%1").arg(remote.port()), QStringLiteral("--log"),
                 QStringLiteral("/dev/full")});
    const quint16 port = relay.waitForListening();
    QVERIFY2(port != 0, relay.err.constData());
    for (int i = 0; i < 3; ++i) {
        const QByteArray sent = randomBytes(random, 1000 + i);
        const QByteArray answer = exchange(port, sent, remote, true);
        QVERIFY(!remote.replies.empty());
        QCOMPARE(answer, remote.replies.back());
    }
    QCOMPARE(relay.endWith(SIGTERM), 0);
    const QStringList stopped = relay.ownLines().filter(QStringLiteral("stopped: No space left"));
    QCOMPARE(stopped.size(), 1);
    QVERIFY2(stopped.first().contains(QStringLiteral("/dev/full")), qPrintable(stopped.first()));
}

// SIGINT while a pair is open: the program ends with 0, the capture holds every byte relayed
// both ways, and the log file every entry, in a file only its owner may read.
void TestTrafficlensHeadless::interruptCompletesCaptureAndLog()
{
    QRandomGenerator random(23);
    AnsweringServer remote(random);
    remote.closeAfterReply = false;
    QVERIFY(remote.listen());
    const QString capture = dir_.filePath(QStringLiteral("interrupted.pcapng"));
    const QString log = dir_.filePath(QStringLiteral("interrupted.txt"));
    Relay relay({QStringLiteral("--no-window"), QStringLiteral("--listen"), QStringLiteral("0"),
                 QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--remote"),
                 QStringLiteral("127.0.0.1:%1").arg(remote.port()), QStringLiteral("--capture"),
                 capture, QStringLiteral("--log"), log, QStringLiteral("--threads"),
                 QStringLiteral("2")});
    const quint16 port = relay.waitForListening();
    QVERIFY2(port != 0, relay.err.constData());
    QVERIFY(QFile::exists(capture));
    QVERIFY(QFile::exists(log));
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(log).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));

    const QByteArray sent = randomBytes(random, 70000);
    remote.replySize = 90000;
    std::unique_ptr<QTcpSocket> open;
    const QByteArray answer = exchange(port, sent, remote, false, &open);
    QVERIFY(!remote.replies.empty());
    QCOMPARE(answer, remote.replies.back());
    QCOMPARE(relay.endWith(SIGINT), 0);
    open.reset();

    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains(" Connection Opened\n"), text.left(2000).constData());
    // Entries made at the end are not written: the program's end destroys the pairs without them.
    LogStore store;
    const QString problem = readBack(text, sent, answer, false, store);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    if (TsharkPath().isEmpty())
        QSKIP("tshark is not installed (scripts/install-deps.sh installs it)");
    QString error;
    QCOMPARE(CountTcpStreams(capture, &error), 1);
    FollowedStream followed;
    QVERIFY2(FollowTcpStream(capture, 0, &followed, &error), qPrintable(error));
    QCOMPARE(followed.fromNode0, sent);
    QCOMPARE(followed.fromNode1, answer);
}

QTEST_GUILESS_MAIN(TestTrafficlensHeadless)
#include "tst_trafficlensheadless.moc"
