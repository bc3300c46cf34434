#include "DialogueHost.h"
#include "DialogueTexts.h"
#include "Pop3Dialogue.h"
#include "ScriptedPop3Server.h"
#include "SocketError.h"
#include "TClientSocket.h"

#include <QTest>

#include <cerrno>

namespace {

constexpr int ServerWaitMs = 5000;
// The reply wait of the tests: long enough for a loaded machine to deliver a piece that the server
// has sent, short enough that a test of the time-out does not wait a minute.
constexpr int ReplyWaitMs = 300;

const QString TestPassword = QStringLiteral("s3cr3t");

// A window stand-in that records what the dialogue writes.
class RecordingHost : public DialogueHost
{
public:
    void appendTranscriptLine(const QString& line) override { transcript.append(line); }
    void clearTranscript() override { transcript.clear(); }
    void setStatusText(const QString& text) override { status = text; }
    QString loginText() const override { return login; }
    QString passwordText() const override { return password; }
    QString commandText() const override { return command; }

    QStringList transcript;
    QString status;
    QString login = QStringLiteral("alice@example.com");
    QString password = TestPassword;
    QString command = QStringLiteral("QUIT");
};

// The dialogue over a blocking socket, wired as the window wires it.
struct Session
{
    Session()
    {
        socket.setClientType(TClientSocket::ctBlocking);
        socket.OnConnect = [this](TClientSocket& s) { dialogue.ClientSocket1Connect(s); };
        dialogue.setReplyWait(ReplyWaitMs);
        dialogue.setStreamTimeout(ReplyWaitMs);
    }

    void connectTo(const ScriptedPop3Server& server)
    {
        socket.setHost(QStringLiteral("127.0.0.1"));
        socket.setPort(server.port());
        socket.Open();
    }

    RecordingHost host;
    TClientSocket socket{nullptr};
    Pop3Dialogue dialogue{host, socket};
};

// The server side of a successful login.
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

} // namespace

class tst_Pop3Dialogue : public QObject
{
    Q_OBJECT

private slots:
    void connectSequence_data();
    void connectSequence();
    void rejectedPasswordKeepsTheStatus();
    void errorWhileTheGreetingIsAwaitedReachesTheOpen();
    void socketErrorInTheLoginSteps();
    void greetingThatEndsWithTheConnection_data();
    void greetingThatEndsWithTheConnection();
    void freeCommand_data();
    void freeCommand();
    void emptyCommandSendsTheLineEndAlone();
    void sameCommandTwice();
    void passwordTypedAsCommandIsMasked();
    void largeReplyIsGatheredWhole();
    void replyThatCannotComplete_data();
    void replyThatCannotComplete();
    void socketErrorUnderAFreeCommandClosesTheConnection();
    void freeCommandBeforeAnyConnection();
};

void tst_Pop3Dialogue::connectSequence_data()
{
    QTest::addColumn<QByteArrayList>("greetingPieces");
    QTest::addColumn<QString>("greetingLine");

    QTest::newRow("greeting in one read")
        << QByteArrayList{"+OK ready\r\n"} << QStringLiteral("Serv: +OK ready");
    QTest::newRow("greeting in two reads")
        << QByteArrayList{"+OK rea", "dy\r\n"} << QStringLiteral("Serv: +OK ready");
    QTest::newRow("CR and LF in two reads")
        << QByteArrayList{"+OK ready\r", "\n"} << QStringLiteral("Serv: +OK ready");
    QTest::newRow("bytes after the line end")
        << QByteArrayList{"+OK ready\r\nextra"} << QStringLiteral("Serv: +OK ready\next");
}

void tst_Pop3Dialogue::connectSequence()
{
    QFETCH(QByteArrayList, greetingPieces);
    QFETCH(QString, greetingLine);

    ScriptedPop3Server server;
    for (const QByteArray& piece : greetingPieces)
        server.send(piece).pause(50);
    server.readLine().send("+OK\r\n").readLine().send("+OK logged in\r\n");
    server.start();
    Session session;
    session.host.transcript = QStringList{QStringLiteral("left from an earlier connection")};

    session.connectTo(server);

    QStringList expected = loggedInTranscript();
    expected[0] = greetingLine;
    QCOMPARE(session.host.transcript, expected);
    QCOMPARE(session.host.status, DialogueTexts::Connected);
    QVERIFY(session.socket.Active());
    QVERIFY(server.waitFinished(ServerWaitMs));
    QCOMPARE(server.linesRead(),
             (QByteArrayList{"user alice@example.com", "pass " + TestPassword.toUtf8()}));
    for (const QString& line : std::as_const(session.host.transcript))
        QVERIFY2(!line.contains(TestPassword), qPrintable(line));
}

void tst_Pop3Dialogue::rejectedPasswordKeepsTheStatus()
{
    ScriptedPop3Server server;
    server.send("+OK ready\r\n")
        .readLine()
        .send("+OK\r\n")
        .readLine()
        .send("-ERR [AUTH] Authentication failed.\r\n");
    server.start();
    Session session;

    session.connectTo(server);

    QStringList expected = loggedInTranscript();
    expected[4] = QStringLiteral("Serv: -ERR [AUTH] Authentication failed.");
    QCOMPARE(session.host.transcript, expected);
    QCOMPARE(session.host.status, DialogueTexts::Connected);
}

void tst_Pop3Dialogue::errorWhileTheGreetingIsAwaitedReachesTheOpen()
{
    ScriptedPop3Server server;
    server.reset();
    server.start();
    Session session;
    session.host.transcript = QStringList{QStringLiteral("earlier")};

    try {
        session.connectTo(server);
        QFAIL("the reset should have reached the open");
    } catch (const SocketError& error) {
        QCOMPARE(error.errorCode(), ECONNRESET);
        QCOMPARE(error.failedCall(), QStringLiteral("recv"));
    }
    QVERIFY(!session.socket.Active());
    QVERIFY(session.host.transcript.isEmpty());
    QCOMPARE(session.host.status, DialogueTexts::Connected);
}

void tst_Pop3Dialogue::socketErrorInTheLoginSteps()
{
    ScriptedPop3Server server;
    server.send("+OK ready\r\n").readLine().reset();
    server.start();
    Session session;

    session.connectTo(server);

    QCOMPARE(session.host.transcript, (QStringList{QStringLiteral("Serv: +OK ready"),
                                                   QStringLiteral("Cli :user alice@example.com")}));
    QCOMPARE(session.host.status, DialogueTexts::NotConnected);
    QVERIFY(session.socket.Active());
}

void tst_Pop3Dialogue::greetingThatEndsWithTheConnection_data()
{
    QTest::addColumn<bool>("serverCloses");

    QTest::newRow("server closes") << true;
    QTest::newRow("server stalls until the reply wait ends") << false;
}

void tst_Pop3Dialogue::greetingThatEndsWithTheConnection()
{
    // The greeting never completes: what came is shown, nothing is sent, and above all the
    // password does not go out.
    QFETCH(bool, serverCloses);

    ScriptedPop3Server server;
    server.send("+OK rea");
    if (serverCloses)
        server.pause(50).close();
    else
        server.stall(ServerWaitMs);
    server.start();
    Session session;

    session.connectTo(server);

    QCOMPARE(session.host.transcript, QStringList{QStringLiteral("Serv: +OK rea")});
    QCOMPARE(session.host.status, DialogueTexts::ConnectionClosed);
    QVERIFY(!session.socket.Active());
    if (!serverCloses)
        QVERIFY(server.waitClientClosed(ServerWaitMs));
    QVERIFY(server.waitFinished(ServerWaitMs));
    QCOMPARE(server.received(), QByteArray());
}

void tst_Pop3Dialogue::freeCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArrayList>("replyPieces");
    QTest::addColumn<QString>("replyLine");

    QTest::newRow("multi-line reply in one read")
        << QStringLiteral("RETR 1") << QByteArrayList{"+OK 5 octets\r\nhello\r\n.\r\n"}
        << QStringLiteral("Serv: +OK 5 octets\nhello\n.\n");
    QTest::newRow("terminator split before its dot")
        << QStringLiteral("LIST") << QByteArrayList{"+OK\r\n1 120\r\n", ".\r\n"}
        << QStringLiteral("Serv: +OK\n1 120\n.\n");
    QTest::newRow("terminator split after its dot")
        << QStringLiteral("LIST") << QByteArrayList{"+OK\r\n1 120\r\n.", "\r\n"}
        << QStringLiteral("Serv: +OK\n1 120\n.\n");
    QTest::newRow("terminator split inside its last line end")
        << QStringLiteral("LIST") << QByteArrayList{"+OK\r\n1 120\r\n.\r", "\n"}
        << QStringLiteral("Serv: +OK\n1 120\n.\n");
    QTest::newRow("NUL in the reply")
        << QStringLiteral("RETR 1") << QByteArrayList{QByteArray("+OK\r\na\0b\r\n.\r\n", 13)}
        << QStringLiteral("Serv: +OK\na\u2400b\n.\n");
    QTest::newRow("doubled dot kept")
        << QStringLiteral("TOP 2 5") << QByteArrayList{"+OK\r\n..dot\r\n.\r\n"}
        << QStringLiteral("Serv: +OK\n..dot\n.\n");
    QTest::newRow("bytes after the terminator belong to the reply")
        << QStringLiteral("LIST") << QByteArrayList{"+OK\r\n.\r\n+OK"}
        << QStringLiteral("Serv: +OK\n.\n+OK");
    QTest::newRow("STAT") << QStringLiteral("STAT") << QByteArrayList{"+OK 2 320\r\n"}
                          << QStringLiteral("Serv: +OK 2 320\n");
    QTest::newRow("DELE 2") << QStringLiteral("DELE 2") << QByteArrayList{"+OK deleted\r\n"}
                            << QStringLiteral("Serv: +OK deleted\n");
    QTest::newRow("LIST with an argument")
        << QStringLiteral("LIST 1") << QByteArrayList{"+OK 1 120\r\n"}
        << QStringLiteral("Serv: +OK 1 120\n");
    QTest::newRow("NOOP in two reads")
        << QStringLiteral("noop") << QByteArrayList{"+O", "K\r\n"} << QStringLiteral("Serv: +OK\n");
    QTest::newRow("negative reply to a multi-line command")
        << QStringLiteral("RETR 9") << QByteArrayList{"-ERR no such message\r\n"}
        << QStringLiteral("Serv: -ERR no such message\n");
    QTest::newRow("UTF-8 in the reply")
        << QStringLiteral("RETR 1") << QByteArrayList{"+OK\r\n\xd0\x9f\xd1\x80\xd0\xb8\r\n.\r\n"}
        << QStringLiteral("Serv: +OK\nПри\n.\n");
}

void tst_Pop3Dialogue::freeCommand()
{
    QFETCH(QString, command);
    QFETCH(QByteArrayList, replyPieces);
    QFETCH(QString, replyLine);

    ScriptedPop3Server server;
    greetAndLogIn(server).readLine();
    for (const QByteArray& piece : replyPieces)
        server.send(piece).pause(50);
    server.stall(ServerWaitMs);
    server.start();
    Session session;
    session.connectTo(server);
    session.host.command = command;

    session.dialogue.btnCmdClick();

    QCOMPARE(
        session.host.transcript.mid(loggedInTranscript().size()),
        (QStringList{QStringLiteral("Cli: ") + command, replyLine, DialogueTexts::CommandDone}));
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
    session.host.command.clear();

    session.dialogue.btnCmdClick();

    QCOMPARE(session.host.transcript.mid(loggedInTranscript().size()),
             (QStringList{QStringLiteral("Cli: "), QStringLiteral("Serv: -ERR Unknown command.\n"),
                          DialogueTexts::CommandDone}));
    session.socket.Close();
    QVERIFY(server.waitClientClosed(ServerWaitMs));
    QVERIFY(server.received().endsWith("pass " + TestPassword.toUtf8() + "\r\n\r\n"));
}

void tst_Pop3Dialogue::sameCommandTwice()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).readLine().send("+OK 2 320\r\n").readLine().send("+OK 2 320\r\n");
    server.start();
    Session session;
    session.connectTo(server);
    session.host.command = QStringLiteral("STAT");

    session.dialogue.btnCmdClick();
    session.dialogue.btnCmdClick();

    const QStringList exchange = {QStringLiteral("Cli: STAT"), QStringLiteral("Serv: +OK 2 320\n"),
                                  DialogueTexts::CommandDone};
    QCOMPARE(session.host.transcript.mid(loggedInTranscript().size()), exchange + exchange);
    QVERIFY(server.waitFinished(ServerWaitMs));
    QCOMPARE(server.linesRead().mid(2), (QByteArrayList{"STAT", "STAT"}));
}

void tst_Pop3Dialogue::passwordTypedAsCommandIsMasked()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).readLine().send("-ERR already logged in\r\n");
    server.start();
    Session session;
    session.connectTo(server);
    session.host.command = QStringLiteral("PASS ") + TestPassword;

    session.dialogue.btnCmdClick();

    QCOMPARE(session.host.transcript.value(loggedInTranscript().size()),
             QStringLiteral("Cli: PASS ******"));
    QVERIFY(server.waitFinished(ServerWaitMs));
    QCOMPARE(server.linesRead().value(2), session.host.command.toUtf8());
}

void tst_Pop3Dialogue::largeReplyIsGatheredWhole()
{
    // Many pieces of 1,024 bytes or fewer; the reply must arrive whole and in order, with a line
    // that looks like the terminator's start ("\r\n.x") well before the end.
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
    session.host.command = QStringLiteral("RETR 1");

    session.dialogue.btnCmdClick();

    QCOMPARE(session.host.transcript.size(), loggedInTranscript().size() + 3);
    const QString shown = session.host.transcript.at(loggedInTranscript().size() + 1);
    QCOMPARE(shown.size(), 6 + reply.size() - reply.count("\r\n"));
    QVERIFY(shown == QStringLiteral("Serv: ") + QString::fromLatin1(reply).replace("\r\n", "\n"));
}

void tst_Pop3Dialogue::replyThatCannotComplete_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("partialReply");
    QTest::addColumn<bool>("serverCloses");
    QTest::addColumn<QStringList>("exchange");

    const QString done = DialogueTexts::CommandDone;
    QTest::newRow("QUIT ends the session after its reply")
        << QStringLiteral("QUIT") << QByteArray("+OK Logging out.\r\n") << true
        << QStringList{QStringLiteral("Cli: QUIT"), QStringLiteral("Serv: +OK Logging out.\n"),
                       done};
    QTest::newRow("server closes in the middle of a reply")
        << QStringLiteral("RETR 1") << QByteArray("+OK\r\npart") << true
        << QStringList{QStringLiteral("Cli: RETR 1"), QStringLiteral("Serv: +OK\npart"), done};
    QTest::newRow("server closes without a reply")
        << QStringLiteral("RETR 1") << QByteArray() << true
        << QStringList{QStringLiteral("Cli: RETR 1"), done};
    QTest::newRow("server stalls in the middle of a reply")
        << QStringLiteral("RETR 1") << QByteArray("+OK\r\npart") << false
        << QStringList{QStringLiteral("Cli: RETR 1"), QStringLiteral("Serv: +OK\npart"), done};
    QTest::newRow("single-line reply to a command not in the table")
        << QStringLiteral("XTND") << QByteArray("+OK\r\n") << false
        << QStringList{QStringLiteral("Cli: XTND"), QStringLiteral("Serv: +OK\n"), done};
}

void tst_Pop3Dialogue::replyThatCannotComplete()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, partialReply);
    QFETCH(bool, serverCloses);
    QFETCH(QStringList, exchange);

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
    session.host.command = command;

    session.dialogue.btnCmdClick();

    QCOMPARE(session.host.transcript.mid(loggedInTranscript().size()), exchange);
    QCOMPARE(session.host.status, DialogueTexts::ConnectionClosed);
    QVERIFY(!session.socket.Active());

    // The connection is closed now: a further command fails in its write and appends nothing.
    const QStringList before = session.host.transcript;
    try {
        session.dialogue.btnCmdClick();
        QFAIL("a command on the closed connection should fail");
    } catch (const SocketError& error) {
        QCOMPARE(error.errorCode(), ENOTCONN);
        QCOMPARE(error.failedCall(), QStringLiteral("send"));
    }
    QCOMPARE(session.host.transcript, before);
}

void tst_Pop3Dialogue::socketErrorUnderAFreeCommandClosesTheConnection()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).readLine().send("+OK\r\npart").pause(50).reset();
    server.start();
    Session session;
    session.connectTo(server);
    session.host.command = QStringLiteral("RETR 1");

    try {
        session.dialogue.btnCmdClick();
        QFAIL("the reset should have reached the caller");
    } catch (const SocketError& error) {
        QCOMPARE(error.errorCode(), ECONNRESET);
    }

    // The command line stands without a reply line, and the connection is closed so that Connect
    // can open a new one.
    QCOMPARE(session.host.transcript.mid(loggedInTranscript().size()),
             QStringList{QStringLiteral("Cli: RETR 1")});
    QVERIFY(!session.socket.Active());
    QCOMPARE(session.host.status, DialogueTexts::ConnectionClosed);
}

void tst_Pop3Dialogue::freeCommandBeforeAnyConnection()
{
    Session session;
    session.host.transcript = QStringList{QStringLiteral("typed by the user")};

    session.dialogue.btnCmdClick();

    QCOMPARE(session.host.status, DialogueTexts::NoConnectionYet);
    QCOMPARE(session.host.transcript, QStringList{QStringLiteral("typed by the user")});
    QVERIFY(!session.dialogue.hasStream());
}

QTEST_GUILESS_MAIN(tst_Pop3Dialogue)
#include "tst_Pop3Dialogue.moc"
