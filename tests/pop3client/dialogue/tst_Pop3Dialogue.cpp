#include "DialogueHost.h"
#include "DialogueTexts.h"
#include "InterruptProbe.h"
#include "Pop3Dialogue.h"
#include "RecordingHost.h"
#include "ScriptedPop3Server.h"
#include "SocketError.h"
#include "TClientSocket.h"

#include <QElapsedTimer>
#include <QTest>

#include <cerrno>

namespace {

constexpr int ServerWaitMs = 5000;
// The reply time-out of the tests: long enough for a loaded machine to deliver a piece that the
// server has sent, short enough that a test of the time-out does not wait a minute.
constexpr int ReplyWaitMs = 300;
// The longest a stop may take to end a dialogue's wait once another thread has asked for it.
constexpr qint64 StopWithinMs = 800;

const QByteArray TestPassword = "s3cr3t";

// The dialogue over a blocking socket, wired as the worker wires it.
struct Session
{
    Session()
    {
        socket.setClientType(TClientSocket::ctBlocking);
        socket.OnConnect = [this](TClientSocket& s) { dialogue.ClientSocket1Connect(s); };
        ReplyBounds bounds;
        bounds.replyTimeoutMs = ReplyWaitMs;
        dialogue.setBounds(bounds);
        dialogue.setStreamTimeout(ReplyWaitMs);
    }

    void connectTo(const ScriptedPop3Server& server, bool logIn = true)
    {
        LoginSettings login;
        login.logIn = logIn;
        login.loginShown = QStringLiteral("alice@example.com");
        login.login = "alice@example.com";
        login.password = TestPassword;
        login.passwordLength = TestPassword.size();
        dialogue.setLogin(std::move(login));
        socket.setHost(QStringLiteral("127.0.0.1"));
        socket.setPort(server.port());
        socket.Open();
    }

    void send(const QString& command) { dialogue.btnCmdClick({command, command.toUtf8()}); }

    RecordingHost host;
    TClientSocket socket{nullptr};
    Pop3Dialogue dialogue{host, socket};
};

ScriptedPop3Server& greetAndLogIn(ScriptedPop3Server& server)
{
    return server.send("+OK ready\r\n")
        .readLine()
        .send("+OK\r\n")
        .readLine()
        .send("+OK logged in\r\n");
}

QStringList loggedInTranscript()
{
    QStringList lines = {QStringLiteral("Serv: +OK ready"),
                         QStringLiteral("Cli :user alice@example.com"), QStringLiteral("Serv: +OK"),
                         QStringLiteral("Cli :pass ******"), QStringLiteral("Serv: +OK logged in")};
    for (const QString& help : DialogueTexts::HelpLines)
        lines.append(help);
    return lines;
}

// Servers that never finish a reply, each ended by one of the three bounds.
enum class Hostile
{
    Silent,
    Trickling,
    Endless,
    LfOnly
};

QStringList exchange(const QString& command, const QStringList& replyRows)
{
    return QStringList{QStringLiteral("Cli: ") + command} + replyRows +
           QStringList{DialogueTexts::CommandDone};
}

} // namespace

class tst_Pop3Dialogue : public QObject
{
    Q_OBJECT

private slots:
    void connectSequence_data();
    void connectSequence();
    void rejectedPasswordKeepsTheStatus_data();
    void rejectedPasswordKeepsTheStatus();
    void errorWhileTheGreetingIsAwaitedReachesTheOpen();
    void socketErrorInTheLoginSteps();
    void greetingThatEndsWithTheConnection_data();
    void greetingThatEndsWithTheConnection();
    void passwordNotSentOnceTheServerHasClosed();
    void withoutLogInConnectStopsAfterTheGreeting();
    void startTlsRefusedSendsNothingMore_data();
    void startTlsRefusedSendsNothingMore();
    void freeCommand_data();
    void freeCommand();
    void emptyCommandSendsTheLineEndAlone();
    void sameCommandTwice();
    void socketErrorUnderAFreeCommandClosesTheConnection();
    void masking_data();
    void masking();
    void answerToAChallengeIsMasked();
    void typedAuthShowsTheChallengeDecoded();
    void boundedWaits_data();
    void boundedWaits();
    void everyByteValueArrivesUnchanged();
    void largeReplyIsShownWhole();
    void replyThatCannotComplete_data();
    void replyThatCannotComplete();
    void stopDuringAStalledReply();
    void freeCommandBeforeAnyConnection();
    void idleWatchNoticesTheServersClose();
    void idleWatchBoundsAnEndlessStream();
};

void tst_Pop3Dialogue::connectSequence_data()
{
    QTest::addColumn<QByteArrayList>("greetingPieces");
    QTest::addColumn<QStringList>("greetingRows");

    QTest::newRow("greeting in one read")
        << QByteArrayList{"+OK ready\r\n"} << QStringList{QStringLiteral("Serv: +OK ready")};
    QTest::newRow("greeting in two reads")
        << QByteArrayList{"+OK rea", "dy\r\n"} << QStringList{QStringLiteral("Serv: +OK ready")};
    QTest::newRow("CR and LF in two reads")
        << QByteArrayList{"+OK ready\r", "\n"} << QStringList{QStringLiteral("Serv: +OK ready")};
    // Nothing that came is cut off: the bytes after the line end stand on a row of their own.
    QTest::newRow("bytes after the line end")
        << QByteArrayList{"+OK ready\r\nextra"}
        << QStringList{QStringLiteral("Serv: +OK ready"), QStringLiteral("extra")};
}

void tst_Pop3Dialogue::connectSequence()
{
    QFETCH(QByteArrayList, greetingPieces);
    QFETCH(QStringList, greetingRows);

    ScriptedPop3Server server;
    for (const QByteArray& piece : greetingPieces)
        server.send(piece).pause(50);
    server.readLine().send("+OK\r\n").readLine().send("+OK logged in\r\n");
    server.start();
    Session session;
    session.host.raw = "left from an earlier connection\n";

    session.connectTo(server);

    QCOMPARE(session.host.rows(), greetingRows + loggedInTranscript().mid(1));
    QCOMPARE(session.host.status, DialogueTexts::Connected);
    QCOMPARE(session.host.replyTimes.size(), 3);
    QVERIFY(session.socket.Active());
    QVERIFY(server.waitFinished(ServerWaitMs));
    QCOMPARE(server.linesRead(),
             (QByteArrayList{"user alice@example.com", "pass " + TestPassword}));
    QVERIFY(!session.host.raw.contains(TestPassword));
    QCOMPARE(session.dialogue.loginOutcome(), Pop3Dialogue::LoginOutcome::Accepted);
}

void tst_Pop3Dialogue::rejectedPasswordKeepsTheStatus_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("explanation");
    QTest::newRow("no code") << QByteArray("-ERR Authentication failed.") << QString();
    QTest::newRow("[AUTH]") << QByteArray("-ERR [AUTH] Authentication failed.")
                            << QStringLiteral("[AUTH]: the server refused the credentials "
                                              "themselves: the login, password or token is "
                                              "wrong or not allowed to log in");
}

// A refused password leaves the connection and its status as they are, unless the reply carries
// a response code: that is explained below the reply and in the status line.
void tst_Pop3Dialogue::rejectedPasswordKeepsTheStatus()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, explanation);
    ScriptedPop3Server server;
    server.send("+OK ready\r\n").readLine().send("+OK\r\n").readLine().send(reply + "\r\n");
    server.start();
    Session session;

    session.connectTo(server);

    QStringList expected = loggedInTranscript();
    expected[4] = QStringLiteral("Serv: ") + QString::fromLatin1(reply);
    if (!explanation.isEmpty())
        expected.insert(5, explanation);
    QCOMPARE(session.host.rows(), expected);
    QCOMPARE(session.host.status, explanation.isEmpty() ? DialogueTexts::Connected : explanation);
    QVERIFY(session.socket.Active());
    QCOMPARE(session.dialogue.loginOutcome(), Pop3Dialogue::LoginOutcome::Failed);
}

void tst_Pop3Dialogue::errorWhileTheGreetingIsAwaitedReachesTheOpen()
{
    ScriptedPop3Server server;
    // The pause, within the reply time-out, makes the reset meet the wait for the greeting rather
    // than the connect, however slowly the client is run; the time-out is a long one here, so
    // that a slow server thread cannot make the wait end first.
    server.pause(ReplyWaitMs / 2).reset();
    server.start();
    Session session;
    ReplyBounds bounds;
    bounds.replyTimeoutMs = ServerWaitMs;
    session.dialogue.setBounds(bounds);
    session.host.raw = "earlier\n";

    try {
        session.connectTo(server);
        QFAIL("the reset should have reached the open");
    } catch (const SocketError& error) {
        QCOMPARE(error.errorCode(), ECONNRESET);
    }
    QVERIFY(!session.socket.Active());
    QVERIFY(session.host.rows().isEmpty());
    QCOMPARE(session.host.status, DialogueTexts::Connected);
}

void tst_Pop3Dialogue::socketErrorInTheLoginSteps()
{
    ScriptedPop3Server server;
    server.send("+OK ready\r\n").readLine().reset();
    server.start();
    Session session;

    session.connectTo(server);

    QCOMPARE(session.host.rows(), (QStringList{QStringLiteral("Serv: +OK ready"),
                                               QStringLiteral("Cli :user alice@example.com")}));
    QCOMPARE(session.host.status, DialogueTexts::NotConnected);
}

void tst_Pop3Dialogue::greetingThatEndsWithTheConnection_data()
{
    QTest::addColumn<bool>("serverCloses");
    QTest::addColumn<QString>("status");

    QTest::newRow("server closes") << true << DialogueTexts::ConnectionClosed;
    QTest::newRow("server stalls until the reply time-out")
        << false << DialogueTexts::replyTimedOut(ReplyWaitMs);
}

void tst_Pop3Dialogue::greetingThatEndsWithTheConnection()
{
    // The greeting never completes: what came is shown, nothing is sent, and above all the
    // password does not go out.
    QFETCH(bool, serverCloses);
    QFETCH(QString, status);

    ScriptedPop3Server server;
    server.send("+OK rea");
    if (serverCloses)
        server.pause(50).close();
    else
        server.stall(ServerWaitMs);
    server.start();
    Session session;

    session.connectTo(server);

    QCOMPARE(session.host.rows(), QStringList{QStringLiteral("Serv: +OK rea")});
    QCOMPARE(session.host.status, status);
    QVERIFY(!session.socket.Active());
    if (!serverCloses)
        QVERIFY(server.waitClientClosed(ServerWaitMs));
    QVERIFY(server.waitFinished(ServerWaitMs));
    QCOMPARE(server.received(), QByteArray());
}

void tst_Pop3Dialogue::passwordNotSentOnceTheServerHasClosed()
{
    // The reply to "user" and the end of the stream come in one segment.
    ScriptedPop3Server server;
    server.send("+OK ready\r\n").readLine().sendAndClose("+OK\r\n");
    server.start();
    Session session;

    session.connectTo(server);

    QCOMPARE(session.host.rows(), (QStringList{QStringLiteral("Serv: +OK ready"),
                                               QStringLiteral("Cli :user alice@example.com"),
                                               QStringLiteral("Serv: +OK")}));
    QCOMPARE(session.host.status, DialogueTexts::ConnectionClosed);
    QVERIFY(!session.socket.Active());
    QVERIFY(server.waitFinished(ServerWaitMs));
    QCOMPARE(server.received(), QByteArray("user alice@example.com\r\n"));
}

void tst_Pop3Dialogue::withoutLogInConnectStopsAfterTheGreeting()
{
    ScriptedPop3Server server;
    server.send("+OK ready <1.2@host>\r\n").readLine().send("+OK\r\nUSER\r\n.\r\n");
    server.start();
    Session session;

    session.connectTo(server, false);
    QCOMPARE(session.host.rows(), QStringList{QStringLiteral("Serv: +OK ready <1.2@host>")});
    QCOMPARE(session.host.status, DialogueTexts::Connected);
    QCOMPARE(session.dialogue.loginOutcome(), Pop3Dialogue::LoginOutcome::NotTried);
    session.send(QStringLiteral("CAPA"));

    QVERIFY(server.waitFinished(ServerWaitMs));
    QCOMPARE(server.linesRead(), QByteArrayList{"CAPA"});
    QCOMPARE(session.host.rows().mid(1),
             exchange(QStringLiteral("CAPA"), {QStringLiteral("Serv: +OK"), QStringLiteral("USER"),
                                               QStringLiteral("."), QString()}));
}

void tst_Pop3Dialogue::startTlsRefusedSendsNothingMore_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("status");

    QTest::newRow("refused") << QByteArray("-ERR not now\r\n")
                             << QStringList{QStringLiteral("Serv: -ERR not now")}
                             << DialogueTexts::StartTlsRefused;
    // Bytes after the "+OK" came in clear before the handshake: they are shown, never taken in.
    QTest::newRow("bytes after the +OK")
        << QByteArray("+OK begin\r\n+OK injected\r\n")
        << QStringList{QStringLiteral("Serv: +OK begin"), QStringLiteral("+OK injected"),
                       DialogueTexts::TlsPrefix + DialogueTexts::BytesBeforeTls}
        << DialogueTexts::TlsFailed;
}

void tst_Pop3Dialogue::startTlsRefusedSendsNothingMore()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, rows);
    QFETCH(QString, status);

    ScriptedPop3Server server;
    server.send("+OK ready\r\n").readLine().send(reply).stall(ServerWaitMs);
    server.start();
    Session session;
    session.socket.setTlsMode(TlsMode::StartTls);

    session.connectTo(server);

    QCOMPARE(session.host.rows(),
             QStringList({QStringLiteral("Serv: +OK ready"), QStringLiteral("Cli :STLS")}) + rows);
    QCOMPARE(session.host.status, status);
    QVERIFY(!session.socket.Active());
    QVERIFY(server.waitClientClosed(ServerWaitMs));
    QCOMPARE(server.received(), QByteArray("STLS\r\n"));
}

void tst_Pop3Dialogue::freeCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArrayList>("replyPieces");
    QTest::addColumn<QStringList>("replyRows");

    QTest::newRow("multi-line reply in one read")
        << QStringLiteral("RETR 1") << QByteArrayList{"+OK 5 octets\r\nhello\r\n.\r\n"}
        << QStringList{"Serv: +OK 5 octets", "hello", ".", ""};
    QTest::newRow("terminator split before its dot")
        << QStringLiteral("LIST") << QByteArrayList{"+OK\r\n1 120\r\n", ".\r\n"}
        << QStringList{"Serv: +OK", "1 120", ".", ""};
    QTest::newRow("terminator split after its dot")
        << QStringLiteral("LIST") << QByteArrayList{"+OK\r\n1 120\r\n.", "\r\n"}
        << QStringList{"Serv: +OK", "1 120", ".", ""};
    QTest::newRow("terminator split inside its last line end")
        << QStringLiteral("LIST") << QByteArrayList{"+OK\r\n1 120\r\n.\r", "\n"}
        << QStringList{"Serv: +OK", "1 120", ".", ""};
    QTest::newRow("doubled dot kept")
        << QStringLiteral("TOP 2 5") << QByteArrayList{"+OK\r\n..dot\r\n.\r\n"}
        << QStringList{"Serv: +OK", "..dot", ".", ""};
    QTest::newRow("bytes after the terminator belong to the reply")
        << QStringLiteral("LIST") << QByteArrayList{"+OK\r\n.\r\n+OK"}
        << QStringList{"Serv: +OK", ".", "+OK"};
    QTest::newRow("STAT") << QStringLiteral("STAT") << QByteArrayList{"+OK 2 320\r\n"}
                          << QStringList{"Serv: +OK 2 320", ""};
    QTest::newRow("DELE 2") << QStringLiteral("DELE 2") << QByteArrayList{"+OK deleted\r\n"}
                            << QStringList{"Serv: +OK deleted", ""};
    QTest::newRow("NOOP in two reads")
        << QStringLiteral("noop") << QByteArrayList{"+O", "K\r\n"} << QStringList{"Serv: +OK", ""};
    QTest::newRow("LIST with an argument")
        << QStringLiteral("LIST 1") << QByteArrayList{"+OK 1 120\r\n"}
        << QStringList{"Serv: +OK 1 120", ""};
    QTest::newRow("negative reply to RETR")
        << QStringLiteral("RETR 9") << QByteArrayList{"-ERR no such message\r\n"}
        << QStringList{"Serv: -ERR no such message", ""};
    QTest::newRow("UTF8") << QStringLiteral("UTF8") << QByteArrayList{"+OK\r\n"}
                          << QStringList{"Serv: +OK", ""};
    QTest::newRow("unknown command")
        << QStringLiteral("XTND") << QByteArrayList{"+OK\r\n"} << QStringList{"Serv: +OK", ""};
    QTest::newRow("CAPA") << QStringLiteral("CAPA")
                          << QByteArrayList{"+OK\r\nTOP\r\nUIDL\r\n", ".\r\n"}
                          << QStringList{"Serv: +OK", "TOP", "UIDL", ".", ""};
    QTest::newRow("AUTH without an argument")
        << QStringLiteral("AUTH") << QByteArrayList{"+OK\r\nPLAIN\r\n.\r\n"}
        << QStringList{"Serv: +OK", "PLAIN", ".", ""};
    QTest::newRow("AUTH PLAIN continuation")
        << QStringLiteral("AUTH PLAIN") << QByteArrayList{"+ \r\n"} << QStringList{"Serv: + ", ""};
}

void tst_Pop3Dialogue::freeCommand()
{
    QFETCH(QString, command);
    QFETCH(QByteArrayList, replyPieces);
    QFETCH(QStringList, replyRows);

    ScriptedPop3Server server;
    greetAndLogIn(server).readLine();
    for (const QByteArray& piece : replyPieces)
        server.send(piece).pause(50);
    server.stall(ServerWaitMs);
    server.start();
    Session session;
    session.connectTo(server);

    session.send(command);

    // The reply ended by its framing, not by a bound: the connection is still open.
    QCOMPARE(session.host.rows().mid(loggedInTranscript().size()), exchange(command, replyRows));
    QCOMPARE(session.host.status, DialogueTexts::Connected);
    QVERIFY(session.socket.Active());
    QCOMPARE(server.linesRead().value(2), command.toUtf8());
}

void tst_Pop3Dialogue::emptyCommandSendsTheLineEndAlone()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).readLine().send("-ERR Unknown command.\r\n").stall(ServerWaitMs);
    server.start();
    Session session;
    session.connectTo(server);

    session.send(QString());

    QCOMPARE(session.host.rows().mid(loggedInTranscript().size()),
             exchange(QString(), {"Serv: -ERR Unknown command.", ""}));
    session.socket.Close();
    QVERIFY(server.waitClientClosed(ServerWaitMs));
    QVERIFY(server.received().endsWith("pass " + TestPassword + "\r\n\r\n"));
}

void tst_Pop3Dialogue::sameCommandTwice()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).readLine().send("+OK 2 320\r\n").readLine().send("+OK 2 320\r\n");
    server.start();
    Session session;
    session.connectTo(server);

    session.send(QStringLiteral("STAT"));
    session.send(QStringLiteral("STAT"));

    const QStringList once = exchange(QStringLiteral("STAT"), {"Serv: +OK 2 320", ""});
    QCOMPARE(session.host.rows().mid(loggedInTranscript().size()), once + once);
    QVERIFY(server.waitFinished(ServerWaitMs));
    QCOMPARE(server.linesRead().mid(2), (QByteArrayList{"STAT", "STAT"}));
}

void tst_Pop3Dialogue::socketErrorUnderAFreeCommandClosesTheConnection()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).readLine().send("+OK\r\npart").pause(50).reset();
    server.start();
    Session session;
    session.connectTo(server);

    try {
        session.send(QStringLiteral("RETR 1"));
        QFAIL("the reset should have reached the caller");
    } catch (const SocketError& error) {
        QCOMPARE(error.errorCode(), ECONNRESET);
    }

    // What came stands without an end marker, and the connection is closed so that Connect can
    // open a new one.
    QCOMPARE(session.host.rows().mid(loggedInTranscript().size()),
             (QStringList{"Cli: RETR 1", "Serv: +OK", "part"}));
    QVERIFY(!session.socket.Active());
    QCOMPARE(session.host.status, DialogueTexts::ConnectionClosed);
}

void tst_Pop3Dialogue::masking_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("shown");

    QTest::newRow("PASS") << "PASS s3cr3t"
                          << "PASS ******";
    QTest::newRow("pass in lower case") << "pass s3cr3t"
                                        << "pass ******";
    QTest::newRow("blank before PASS") << " PASS s3cr3t"
                                       << " PASS ******";
    QTest::newRow("tab after PASS") << "PASS\ts3cr3t"
                                    << "PASS\t******";
    QTest::newRow("blanks after PASS") << "PASS  s3 t"
                                       << "PASS  ****";
    QTest::newRow("AUTH initial response") << "AUTH PLAIN AGFsaWNlAHMz"
                                           << "AUTH PLAIN ************";
    QTest::newRow("APOP digest") << "APOP alice c4c9334bac560ecc979e58001b3e22fb"
                                 << "APOP alice ********************************";
    QTest::newRow("PASSWORD is no PASS") << "PASSWORD x"
                                         << "PASSWORD x";
    QTest::newRow("AUTH without response") << "AUTH PLAIN"
                                           << "AUTH PLAIN";
}

void tst_Pop3Dialogue::masking()
{
    QFETCH(QString, command);
    QFETCH(QString, shown);

    ScriptedPop3Server server;
    greetAndLogIn(server).readLine().send("-ERR no\r\n").stall(ServerWaitMs);
    server.start();
    Session session;
    session.connectTo(server);

    session.send(command);

    QCOMPARE(session.host.rows().value(loggedInTranscript().size()),
             QStringLiteral("Cli: ") + shown);
    QCOMPARE(server.linesRead().value(2), command.toUtf8());
}

void tst_Pop3Dialogue::answerToAChallengeIsMasked()
{
    ScriptedPop3Server server;
    greetAndLogIn(server)
        .readLine()
        .send("+ \r\n")
        .readLine()
        .send("+OK welcome\r\n")
        .readLine()
        .send("+OK 0 0\r\n");
    server.start();
    Session session;
    session.connectTo(server);

    session.send(QStringLiteral("AUTH PLAIN"));
    session.send(QStringLiteral("AGFsaWNlAHMz"));
    session.send(QStringLiteral("STAT"));

    const QStringList rows = session.host.rows().mid(loggedInTranscript().size());
    QCOMPARE(rows, exchange(QStringLiteral("AUTH PLAIN"), {"Serv: + ", ""}) +
                       exchange(QStringLiteral("************"), {"Serv: +OK welcome", ""}) +
                       exchange(QStringLiteral("STAT"), {"Serv: +OK 0 0", ""}));
    QVERIFY(!session.dialogue.awaitingChallenge());
}

// A challenge to a typed AUTH is shown with its decoded text, as the login's are; the answers
// stay masked.
void tst_Pop3Dialogue::typedAuthShowsTheChallengeDecoded()
{
    ScriptedPop3Server server;
    greetAndLogIn(server)
        .readLine()
        .send("+ VXNlcm5hbWU6\r\n")
        .readLine()
        .send("+ UGFzc3dvcmQ6\r\n")
        .readLine()
        .send("+OK welcome\r\n");
    server.start();
    Session session;
    session.connectTo(server);

    session.send(QStringLiteral("auth LOGIN"));
    session.send(QStringLiteral("dGlt"));
    session.send(QStringLiteral("dGFuc3RhYWY="));

    const QStringList rows = session.host.rows().mid(loggedInTranscript().size());
    QCOMPARE(rows,
             exchange(QStringLiteral("auth LOGIN"), {"Serv: + VXNlcm5hbWU6  [Username:]", ""}) +
                 exchange(QStringLiteral("****"), {"Serv: + UGFzc3dvcmQ6  [Password:]", ""}) +
                 exchange(QStringLiteral("************"), {"Serv: +OK welcome", ""}));
}

void tst_Pop3Dialogue::boundedWaits_data()
{
    QTest::addColumn<Hostile>("kind");
    QTest::addColumn<QString>("status");

    QTest::newRow("silent") << Hostile::Silent << DialogueTexts::replyTimedOut(ReplyWaitMs);
    QTest::newRow("trickling") << Hostile::Trickling << DialogueTexts::replyTooLong(800);
    QTest::newRow("endless") << Hostile::Endless << DialogueTexts::replyTooLarge(256 * 1024);
    QTest::newRow("LF-only lines") << Hostile::LfOnly << DialogueTexts::replyTimedOut(ReplyWaitMs);
}

void tst_Pop3Dialogue::boundedWaits()
{
    QFETCH(Hostile, kind);
    QFETCH(QString, status);

    ScriptedPop3Server server;
    greetAndLogIn(server).readLine();
    switch (kind) {
    case Hostile::Silent:
        server.stall(ServerWaitMs);
        break;
    case Hostile::Trickling:
        server.trickle(QByteArray(100, 'x'), 50, ServerWaitMs);
        break;
    case Hostile::Endless:
        server.send("+OK\r\n").flood(ServerWaitMs);
        break;
    case Hostile::LfOnly:
        server.send("+OK\n1 2\n.\n").stall(ServerWaitMs);
        break;
    }
    server.start();
    Session session;
    ReplyBounds bounds;
    bounds.replyTimeoutMs = ReplyWaitMs;
    bounds.replyTotalMs = 800;
    bounds.replyLimitBytes = 256 * 1024;
    session.dialogue.setBounds(bounds);
    session.connectTo(server);
    const qsizetype before = session.host.serverBytes.size();

    QElapsedTimer elapsed;
    elapsed.start();
    session.send(QStringLiteral("RETR 1"));

    QVERIFY2(elapsed.elapsed() < 3000, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(session.host.status, status);
    QVERIFY(!session.socket.Active());
    QVERIFY(server.waitClientClosed(ServerWaitMs));
    // What came is shown, and the reply's rows end with the end marker.
    const QByteArray shown = session.host.serverBytes.mid(before);
    if (kind == Hostile::Trickling)
        QVERIFY(shown.size() > 6);
    if (kind == Hostile::Endless)
        QVERIFY(shown.size() > bounds.replyLimitBytes);
    if (kind == Hostile::LfOnly)
        QCOMPARE(shown, QByteArray("Serv: +OK\n1 2\n.\n"));
    QCOMPARE(session.host.rows().last(), DialogueTexts::CommandDone);
}

void tst_Pop3Dialogue::everyByteValueArrivesUnchanged()
{
    QByteArray body;
    for (int byte = 0; byte < 256; ++byte)
        body += char(byte);
    ScriptedPop3Server server;
    greetAndLogIn(server).readLine().send("+OK\r\n" + body + "\r\n.\r\n").stall(ServerWaitMs);
    server.start();
    Session session;
    session.connectTo(server);
    const qsizetype before = session.host.serverBytes.size();

    session.send(QStringLiteral("RETR 1"));

    QCOMPARE(session.host.serverBytes.mid(before), "Serv: +OK\r\n" + body + "\r\n.\r\n");
    QVERIFY(session.socket.Active());
}

void tst_Pop3Dialogue::largeReplyIsShownWhole()
{
    // Many pieces; the reply must arrive whole and in order, with a line that looks like the
    // terminator's start ("\r\n.x") well before the end.
    QByteArray body;
    for (int line = 0; body.size() < 300 * 1024; ++line)
        body +=
            QByteArray::number(line).rightJustified(8, '0') + (line % 97 ? "\r\n" : "\r\n.x\r\n");
    const QByteArray reply = "+OK\r\n" + body + ".\r\n";

    ScriptedPop3Server server;
    greetAndLogIn(server).readLine();
    for (qsizetype at = 0; at < reply.size(); at += 65536)
        server.send(reply.mid(at, 65536)).pause(5);
    server.stall(ServerWaitMs);
    server.start();
    Session session;
    session.connectTo(server);
    const qsizetype before = session.host.serverBytes.size();

    session.send(QStringLiteral("RETR 1"));

    QVERIFY(session.host.serverBytes.mid(before) == "Serv: " + reply);
    QCOMPARE(session.host.rows().last(), DialogueTexts::CommandDone);
}

void tst_Pop3Dialogue::replyThatCannotComplete_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("partialReply");
    QTest::addColumn<bool>("serverCloses");
    QTest::addColumn<QStringList>("replyRows");
    QTest::addColumn<QString>("status");

    const QString closed = DialogueTexts::ConnectionClosed;
    QTest::newRow("QUIT ends the session after its reply")
        << QStringLiteral("QUIT") << QByteArray("+OK Logging out.\r\n") << true
        << QStringList{"Serv: +OK Logging out.", ""} << closed;
    QTest::newRow("server closes in the middle of a reply")
        << QStringLiteral("RETR 1") << QByteArray("+OK\r\npart") << true
        << QStringList{"Serv: +OK", "part"} << closed;
    QTest::newRow("server closes without a reply")
        << QStringLiteral("RETR 1") << QByteArray() << true << QStringList() << closed;
    QTest::newRow("server stalls in the middle of a reply")
        << QStringLiteral("RETR 1") << QByteArray("+OK\r\npart") << false
        << QStringList{"Serv: +OK", "part"} << DialogueTexts::replyTimedOut(ReplyWaitMs);
}

void tst_Pop3Dialogue::replyThatCannotComplete()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, partialReply);
    QFETCH(bool, serverCloses);
    QFETCH(QStringList, replyRows);
    QFETCH(QString, status);

    ScriptedPop3Server server;
    greetAndLogIn(server).readLine();
    if (!partialReply.isEmpty())
        server.send(partialReply);
    if (serverCloses)
        server.close();
    else
        server.stall(ServerWaitMs);
    server.start();
    Session session;
    session.connectTo(server);

    session.send(command);

    QCOMPARE(session.host.rows().mid(loggedInTranscript().size()), exchange(command, replyRows));
    QCOMPARE(session.host.status, status);
    QVERIFY(!session.socket.Active());

    // The connection is closed now: a further command fails in its write and appends nothing.
    const QByteArray before = session.host.raw;
    try {
        session.send(command);
        QFAIL("a command on the closed connection should fail");
    } catch (const SocketError& error) {
        QCOMPARE(error.failedCall(), QStringLiteral("send"));
    }
    QCOMPARE(session.host.raw, before);
}

void tst_Pop3Dialogue::stopDuringAStalledReply()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).readLine().send("+OK\r\npart");
    const int partSent = server.stepCount();
    server.stall(ServerWaitMs);
    server.start();
    Session session;
    ReplyBounds bounds;
    bounds.replyTimeoutMs = 30000;
    session.dialogue.setBounds(bounds);
    session.connectTo(server);

    // The stop comes while the reply waits for more after "part", not before "part" is there.
    const InterruptProbe result = InterruptProbe::run(
        session.socket, [&] { session.send(QStringLiteral("RETR 1")); }, 200,
        [&] { return server.stepsDone() >= partSent; });

    QVERIFY2(result.stopped, qPrintable(result.text));
    QVERIFY2(result.msAfterInterrupt < StopWithinMs,
             qPrintable(QString::number(result.msAfterInterrupt)));
    QVERIFY(!session.socket.Active());
    QCOMPARE(session.host.rows().mid(loggedInTranscript().size()),
             (QStringList{"Cli: RETR 1", "Serv: +OK", "part"}));
}

void tst_Pop3Dialogue::freeCommandBeforeAnyConnection()
{
    Session session;
    session.send(QStringLiteral("STAT"));
    QCOMPARE(session.host.status, DialogueTexts::NoConnectionYet);
    QVERIFY(session.host.raw.isEmpty());
    QVERIFY(!session.dialogue.hasStream());
}

void tst_Pop3Dialogue::idleWatchNoticesTheServersClose()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).pause(50).send("-ERR Disconnected for inactivity.\r\n").close();
    server.start();
    Session session;
    session.connectTo(server);
    QVERIFY(server.waitFinished(ServerWaitMs));

    for (int look = 0; look < 50 && session.socket.Active(); ++look) {
        QTest::qWait(20);
        session.dialogue.watchIdle();
    }

    QVERIFY(!session.socket.Active());
    QCOMPARE(session.host.status, DialogueTexts::ConnectionClosed);
    QCOMPARE(session.host.rows().last(), QStringLiteral("Serv: -ERR Disconnected for inactivity."));
}

void tst_Pop3Dialogue::idleWatchBoundsAnEndlessStream()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).flood(ServerWaitMs);
    server.start();
    Session session;
    ReplyBounds bounds;
    bounds.replyLimitBytes = 256 * 1024;
    session.dialogue.setBounds(bounds);
    session.connectTo(server);

    for (int look = 0; look < 500 && session.socket.Active(); ++look) {
        QTest::qWait(5);
        session.dialogue.watchIdle();
    }

    QVERIFY(!session.socket.Active());
    QCOMPARE(session.host.status, DialogueTexts::replyTooLarge(bounds.replyLimitBytes));
    QVERIFY(session.host.serverBytes.size() > bounds.replyLimitBytes);
    QVERIFY(server.waitClientClosed(ServerWaitMs));
}

QTEST_GUILESS_MAIN(tst_Pop3Dialogue)
#include "tst_Pop3Dialogue.moc"
