#include "BatchRun.h"
#include "DialogueTexts.h"
#include "FreePort.h"
#include "ScriptedPop3Server.h"
#include "TForm1.h"
#include "TextCharset.h"
#include "TranscriptView.h"

#include <QBuffer>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int ServerWaitMs = 5000;
constexpr int ProgramWaitMs = 30000;
const QByteArray Password = "s3cr3t-Pw";

ScriptedPop3Server& greetAndLogIn(ScriptedPop3Server& server)
{
    return server.send("+OK ready\r\n")
        .readLine()
        .send("+OK\r\n")
        .readLine()
        .send("+OK logged in\r\n");
}

// The child's environment: no display of any kind, and a locale that knows no UTF-8, so that the
// output's encoding cannot come from the locale.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANG", "LANGUAGE"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return environment;
}

struct ProgramRun
{
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
    QByteArray diagnostics;
};

ProgramRun runProgram(const QStringList& arguments, const QByteArray& input,
                      const QProcessEnvironment& environment)
{
    ProgramRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(MAILSONDE_PROGRAM), arguments);
    if (!process.waitForStarted(ServerWaitMs))
        return run;
    process.write(input);
    process.closeWriteChannel();
    run.finished =
        process.waitForFinished(ProgramWaitMs) && process.exitStatus() == QProcess::NormalExit;
    if (!run.finished) {
        process.kill();
        process.waitForFinished(ServerWaitMs);
    }
    run.exitCode = process.exitCode();
    run.output = process.readAllStandardOutput();
    run.diagnostics = process.readAllStandardError();
    return run;
}

ProgramRun runProgram(const QStringList& arguments, const QByteArray& input = {})
{
    return runProgram(arguments, input, withoutDisplay());
}

// Files of one test, in a folder of its own.
struct Files
{
    QString write(const QString& name, const QByteArray& content,
                  QFileDevice::Permissions permissions = QFileDevice::ReadOwner |
                                                         QFileDevice::WriteOwner)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return {};
        file.close();
        QFile::setPermissions(path, permissions);
        return path;
    }
    QString passwordFile() { return write(QStringLiteral("password"), Password + "\n"); }

    QTemporaryDir folder;
};

QStringList batchArguments(const ScriptedPop3Server& server, const QStringList& more)
{
    return QStringList{QStringLiteral("--batch"),          QStringLiteral("--host"),
                       QStringLiteral("127.0.0.1"),        QStringLiteral("--port"),
                       QString::number(server.port()),     QStringLiteral("--login"),
                       QStringLiteral("alice@example.com")} +
           more;
}

QStringList rowsOf(const QByteArray& text)
{
    QString shown = QString::fromUtf8(text);
    if (shown.endsWith(u'\n'))
        shown.chop(1);
    return shown.isEmpty() ? QStringList() : shown.split(u'\n');
}

QStringList loggedIn()
{
    QStringList lines = {QStringLiteral("Serv: +OK ready"),
                         QStringLiteral("Cli :user alice@example.com"), QStringLiteral("Serv: +OK"),
                         QStringLiteral("Cli :pass *********"),
                         QStringLiteral("Serv: +OK logged in")};
    for (const QString& help : DialogueTexts::HelpLines)
        lines.append(help);
    return lines;
}

QStringList exchange(const QString& command, const QStringList& reply)
{
    return QStringList{QStringLiteral("Cli: ") + command} + reply +
           QStringList{QString(), DialogueTexts::CommandDone};
}

// The window with its error box replaced by a list.
struct Window
{
    Window()
    {
        form->setErrorDisplay([this](const QString& text) { errors.append(text); });
        ReplyBounds bounds;
        bounds.replyTimeoutMs = 2000;
        form->setReplyBounds(bounds);
    }
    bool click(QPushButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        QElapsedTimer waited;
        waited.start();
        while (form->busy() && waited.elapsed() < ServerWaitMs)
            QTest::qWait(5);
        QTest::qWait(20);
        return !form->busy();
    }

    std::unique_ptr<TForm1> form = std::make_unique<TForm1>();
    QStringList errors;
};

// The server's side of the session that the window and batch mode both run: bytes of every
// kind, a refused command and a line longer than the transcript's pieces.
void playSession(ScriptedPop3Server& server)
{
    QByteArray longLine(70000, 'w');
    longLine[40000] = '\xc6';
    greetAndLogIn(server)
        .readLine()
        .send("+OK 2 messages\r\n1 120\r\n2 \xc6\xee\xf0\xe0\r\n.\r\n")
        .readLine()
        .send("-ERR no such\r\n")
        .readLine()
        .send(QByteArray("+OK\r\nbare\nlf, tab\there, nul ") + '\0' + " end\r\n" + longLine +
              "\r\n..dots\r\n.\r\n")
        .readLine()
        .send("+OK bye\r\n")
        .close();
}

const QStringList SessionCommands = {QStringLiteral("LIST"), QStringLiteral("XNAME Жора"),
                                     QStringLiteral("RETR 1")};

} // namespace

class tst_BatchMode : public QObject
{
    Q_OBJECT

private slots:
    void everyReplyPositiveIsZero();
    void refusedCommandIsOneAndTheScriptGoesOn();
    void scriptEndingInQuitGetsNoSecondQuit();
    void passwordFileOthersMayReadIsRefused_data();
    void passwordFileOthersMayReadIsRefused();
    void noSecretIsAUsageError();
    void usageErrorsNeedNoDisplay();
    void refusedConnectionIsThree();
    void refusedLoginIsThreeAndRunsNoScript();
    void boundReachedIsFour();
    void passwordFromStandardInput();
    void timesFollowEachEndLine();
    void loginMethodOfTheCommandLine();
    void transcriptIsTheWindows();
    void outputIsTheSameInEveryLanguage();
    void loginNotesAreTheSameInEveryLanguage();
};

void tst_BatchMode::everyReplyPositiveIsZero()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).readLine().send("+OK 0 0\r\n").readLine().send("+OK bye\r\n").close();
    server.start();
    Files files;
    const ProgramRun run = runProgram(
        batchArguments(server, {QStringLiteral("--password-file"), files.passwordFile(),
                                QStringLiteral("--script"),
                                files.write(QStringLiteral("script"), "# status only\nSTAT\n")}));

    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(rowsOf(run.output), loggedIn() + exchange(QStringLiteral("STAT"), {"Serv: +OK 0 0"}) +
                                     exchange(QStringLiteral("QUIT"), {"Serv: +OK bye"}));
    QVERIFY(server.waitFinished(ServerWaitMs));
    QCOMPARE(server.linesRead(),
             (QByteArrayList{"user alice@example.com", "pass " + Password, "STAT", "QUIT"}));
    QVERIFY(!run.output.contains(Password));
    QVERIFY(!run.diagnostics.contains(Password));
}

void tst_BatchMode::refusedCommandIsOneAndTheScriptGoesOn()
{
    ScriptedPop3Server server;
    greetAndLogIn(server)
        .readLine()
        .send("+OK 1 10\r\n")
        .readLine()
        .send("-ERR no such message\r\n")
        .readLine()
        .send("+OK\r\n")
        .readLine()
        .send("+OK bye\r\n")
        .close();
    server.start();
    Files files;
    const ProgramRun run = runProgram(
        batchArguments(server, {QStringLiteral("--password-file"), files.passwordFile(),
                                QStringLiteral("--script"),
                                files.write(QStringLiteral("script"), "STAT\nDELE 9\nNOOP\n")}));

    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    QVERIFY(server.waitFinished(ServerWaitMs));
    QCOMPARE(server.linesRead().mid(2), (QByteArrayList{"STAT", "DELE 9", "NOOP", "QUIT"}));
    QCOMPARE(rowsOf(run.output).mid(loggedIn().size()),
             exchange(QStringLiteral("STAT"), {"Serv: +OK 1 10"}) +
                 exchange(QStringLiteral("DELE 9"), {"Serv: -ERR no such message"}) +
                 exchange(QStringLiteral("NOOP"), {"Serv: +OK"}) +
                 exchange(QStringLiteral("QUIT"), {"Serv: +OK bye"}));
}

void tst_BatchMode::scriptEndingInQuitGetsNoSecondQuit()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).readLine().send("+OK see you\r\n").close();
    server.start();
    Files files;
    const ProgramRun run = runProgram(batchArguments(
        server, {QStringLiteral("--password-file"), files.passwordFile(),
                 QStringLiteral("--script"), files.write(QStringLiteral("script"), "quit\n")}));

    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(server.waitFinished(ServerWaitMs));
    QCOMPARE(server.received(), "user alice@example.com\r\npass " + Password + "\r\nquit\r\n");
    QCOMPARE(rowsOf(run.output).mid(loggedIn().size()),
             exchange(QStringLiteral("quit"), {"Serv: +OK see you"}));
}

void tst_BatchMode::passwordFileOthersMayReadIsRefused_data()
{
    QTest::addColumn<int>("permissions");
    QTest::newRow("others may read")
        << int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    QTest::newRow("the group may read") << int(QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    QTest::newRow("others may write") << int(QFileDevice::ReadOwner | QFileDevice::WriteOther);
}

// Nothing is sent, not even a connection is made, with a secret that others may read.
void tst_BatchMode::passwordFileOthersMayReadIsRefused()
{
    QFETCH(int, permissions);
    ScriptedPop3Server server;
    greetAndLogIn(server).stall(ServerWaitMs);
    server.start();
    Files files;
    const QString password = files.write(QStringLiteral("password"), Password + "\n",
                                         QFileDevice::Permissions(permissions));
    const ProgramRun run =
        runProgram(batchArguments(server, {QStringLiteral("--password-file"), password}), "STAT\n");

    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.diagnostics.contains("group or other users may read or write it"),
             run.diagnostics.constData());
    QCOMPARE(run.output, QByteArray());
    QVERIFY(!server.waitAccepted(1, 200));
    QVERIFY(!run.diagnostics.contains(Password));
}

void tst_BatchMode::noSecretIsAUsageError()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).stall(ServerWaitMs);
    server.start();
    // The script comes from standard input, so no secret can come from there too.
    const ProgramRun run = runProgram(batchArguments(server, {}), "STAT\n");

    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.diagnostics.contains("needs a password"), run.diagnostics.constData());
    QVERIFY(!server.waitAccepted(1, 200));
}

// Usage errors are told on a machine without a display too, the window's options among them.
void tst_BatchMode::usageErrorsNeedNoDisplay()
{
    const ProgramRun withoutBatch = runProgram({QStringLiteral("--script"), QStringLiteral("x")});
    QVERIFY(withoutBatch.finished);
    QCOMPARE(withoutBatch.exitCode, 2);
    QVERIFY2(withoutBatch.diagnostics.contains("--script belongs to --batch"),
             withoutBatch.diagnostics.constData());

    const ProgramRun noLogin = runProgram({QStringLiteral("--batch")});
    QVERIFY(noLogin.finished);
    QCOMPARE(noLogin.exitCode, 2);
    QVERIFY2(noLogin.diagnostics.contains("--batch needs --login LOGIN"),
             noLogin.diagnostics.constData());
}

void tst_BatchMode::refusedConnectionIsThree()
{
    Files files;
    const ProgramRun run = runProgram({QStringLiteral("--batch"), QStringLiteral("--host"),
                                       QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                       QString::number(refusingLoopbackPort()),
                                       QStringLiteral("--login"), QStringLiteral("alice"),
                                       QStringLiteral("--password-file"), files.passwordFile()},
                                      "STAT\n");

    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.diagnostics.contains("Connection refused"), run.diagnostics.constData());
    QCOMPARE(run.output, QByteArray());
}

// A "-ERR" to the login ends the run: the script is not sent, the session is ended with QUIT.
void tst_BatchMode::refusedLoginIsThreeAndRunsNoScript()
{
    ScriptedPop3Server server;
    server.send("+OK ready\r\n")
        .readLine()
        .send("+OK\r\n")
        .readLine()
        .send("-ERR [AUTH] invalid login\r\n")
        .readLine()
        .send("+OK bye\r\n")
        .close();
    server.start();
    Files files;
    const ProgramRun run = runProgram(
        batchArguments(server, {QStringLiteral("--password-file"), files.passwordFile(),
                                QStringLiteral("--script"),
                                files.write(QStringLiteral("script"), "STAT\nRETR 1\n")}));

    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 3);
    QVERIFY(server.waitFinished(ServerWaitMs));
    QCOMPARE(server.linesRead().mid(2), QByteArrayList{"QUIT"});
    QVERIFY(rowsOf(run.output).contains(QStringLiteral("Serv: -ERR [AUTH] invalid login")));
}

void tst_BatchMode::boundReachedIsFour()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).readLine().send("+OK\r\npart of it\r\n").stall(ServerWaitMs);
    server.start();
    Files files;
    const ProgramRun run = runProgram(
        batchArguments(server, {QStringLiteral("--password-file"), files.passwordFile(),
                                QStringLiteral("--script"),
                                files.write(QStringLiteral("script"), "RETR 1\nSTAT\n"),
                                QStringLiteral("--reply-timeout"), QStringLiteral("300ms")}));

    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 4);
    QVERIFY(run.output.contains("part of it"));
    QVERIFY2(run.diagnostics.contains("1 of the script's 2 commands were not sent"),
             run.diagnostics.constData());
    QCOMPARE(server.linesRead().mid(2), QByteArrayList{"RETR 1"});
}

void tst_BatchMode::passwordFromStandardInput()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).readLine().send("+OK\r\n").readLine().send("+OK bye\r\n").close();
    server.start();
    Files files;
    const ProgramRun run =
        runProgram(batchArguments(server, {QStringLiteral("--script"),
                                           files.write(QStringLiteral("script"), "NOOP\n")}),
                   Password + "\n");

    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(server.waitFinished(ServerWaitMs));
    QCOMPARE(server.linesRead().value(1), "pass " + Password);
    QVERIFY(!run.output.contains(Password));
    QVERIFY(!run.diagnostics.contains(Password));
}

void tst_BatchMode::timesFollowEachEndLine()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).readLine().send("+OK 0 0\r\n").readLine().send("+OK bye\r\n").close();
    server.start();
    Files files;
    const ProgramRun run =
        runProgram(batchArguments(server, {QStringLiteral("--password-file"), files.passwordFile(),
                                           QStringLiteral("--times")}),
                   "STAT\n");

    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    const QStringList rows = rowsOf(run.output);
    static const QRegularExpression timeLine(
        QStringLiteral("^Time: first byte \\d+\\.\\d ms, complete \\d+\\.\\d ms$"));
    qsizetype ends = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i) != DialogueTexts::CommandDone)
            continue;
        ++ends;
        QVERIFY2(timeLine.match(rows.value(i + 1)).hasMatch(), qPrintable(rows.value(i + 1)));
    }
    QCOMPARE(ends, 2);
}

// --auth reaches the login: PLAIN's initial response goes on the AUTH line, and neither the
// secret nor its base64 form shows anywhere.
void tst_BatchMode::loginMethodOfTheCommandLine()
{
    ScriptedPop3Server server;
    server.send("+OK ready\r\n")
        .readLine()
        .send("+OK logged in\r\n")
        .readLine()
        .send("+OK 0 0\r\n")
        .readLine()
        .send("+OK bye\r\n")
        .close();
    server.start();
    Files files;
    const ProgramRun run = runProgram(
        batchArguments(server, {QStringLiteral("--auth"), QStringLiteral("plain"),
                                QStringLiteral("--password-file"), files.passwordFile()}),
        "STAT\n");

    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(server.waitFinished(ServerWaitMs));
    const QByteArray response = QByteArray("\0alice@example.com\0", 19) + Password;
    QCOMPARE(server.linesRead(),
             (QByteArrayList{"AUTH PLAIN " + response.toBase64(), "STAT", "QUIT"}));
    for (const QByteArray& secret : {Password, response.toBase64()}) {
        QVERIFY(!run.output.contains(secret));
        QVERIFY(!run.diagnostics.contains(secret));
    }
}

// The same session in the window and in batch mode gives the same text, byte for byte: what the
// window shows and saves is what batch mode prints.
void tst_BatchMode::transcriptIsTheWindows()
{
    ScriptedPop3Server windowServer;
    playSession(windowServer);
    windowServer.start();
    Window window;
    window.form->Edit1->setText(QStringLiteral("127.0.0.1"));
    window.form->Edit2->setText(QString::number(windowServer.port()));
    window.form->Edit3->setText(QStringLiteral("alice@example.com"));
    window.form->Edit4->setText(QString::fromLatin1(Password));
    window.form->Memo1->setCharset(TextCharset::Windows1251);
    QVERIFY(window.click(window.form->Button1));
    for (const QString& command : SessionCommands) {
        window.form->edCmd->setText(command);
        QVERIFY(window.click(window.form->btnCmd));
    }
    QVERIFY(window.click(window.form->btnDisconnect));
    QCOMPARE(window.errors, QStringList());
    Files files;
    const QString saved = files.folder.filePath(QStringLiteral("saved.txt"));
    QString error;
    QVERIFY2(window.form->Memo1->saveTo(saved, &error), qPrintable(error));
    QFile savedFile(saved);
    QVERIFY(savedFile.open(QIODevice::ReadOnly));
    const QByteArray windowText = savedFile.readAll();

    ScriptedPop3Server batchServer;
    playSession(batchServer);
    batchServer.start();
    BatchSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = QString::number(batchServer.port());
    settings.login = QStringLiteral("alice@example.com");
    settings.charset = TextCharset::Windows1251;
    settings.passwordFile = files.passwordFile();
    QBuffer script;
    script.setData(SessionCommands.join(u'\n').toUtf8());
    script.open(QIODevice::ReadOnly);
    QBuffer output;
    QBuffer diagnostics;
    output.open(QIODevice::WriteOnly);
    diagnostics.open(QIODevice::WriteOnly);
    BatchRun run(settings, output, diagnostics);
    run.setInput(&script);

    QCOMPARE(run.run(), BatchStatus::CommandRefused);
    QCOMPARE(output.data(), windowText);
    QCOMPARE(QString::fromUtf8(output.data()), window.form->Memo1->plainText());
    QCOMPARE(windowServer.linesRead(), batchServer.linesRead());
    QVERIFY(output.data().contains("Cli: XNAME Жора"));
    QVERIFY(output.data().contains("Serv: +OK 2 messages\n1 120\n2 Жора\n"));
    QVERIFY(output.data().contains("bare\\x0A\nlf, tab\\x09here, nul \\x00 end\n"));
}

// Batch mode writes a record, not a window: its bytes are the same whatever language the user's
// locale asks for, with the time formats held fixed.
void tst_BatchMode::outputIsTheSameInEveryLanguage()
{
    Files files;
    QList<QByteArray> outputs;
    for (const char* language : {"ru_RU.UTF-8", "en_US.UTF-8"}) {
        ScriptedPop3Server server;
        greetAndLogIn(server).readLine().send("+OK 0 0\r\n").readLine().send("+OK bye\r\n").close();
        server.start();
        QProcessEnvironment environment = withoutDisplay();
        environment.remove(QStringLiteral("LC_ALL"));
        environment.insert(QStringLiteral("LANG"), QString::fromLatin1(language));
        environment.insert(QStringLiteral("LANGUAGE"), QString::fromLatin1(language).left(2));
        environment.insert(QStringLiteral("LC_TIME"), QStringLiteral("C"));
        const ProgramRun run = runProgram(
            batchArguments(server, {QStringLiteral("--password-file"), files.passwordFile()}),
            "STAT\n", environment);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        outputs.append(run.output);
    }
    QCOMPARE(outputs.at(0), outputs.at(1));
    QCOMPARE(rowsOf(outputs.at(0)), loggedIn() +
                                        exchange(QStringLiteral("STAT"), {"Serv: +OK 0 0"}) +
                                        exchange(QStringLiteral("QUIT"), {"Serv: +OK bye"}));
}

// The login's notes are the dialogue's words too: batch mode writes them as they stand, whatever
// language the locale asks for.
void tst_BatchMode::loginNotesAreTheSameInEveryLanguage()
{
    Files files;
    QList<QByteArray> outputs;
    QList<int> exitCodes;
    for (const char* language : {"ru_RU.UTF-8", "en_US.UTF-8"}) {
        ScriptedPop3Server server;
        server.send("+OK ready\r\n").readLine().send("+OK bye\r\n").close();
        server.start();
        QProcessEnvironment environment = withoutDisplay();
        environment.remove(QStringLiteral("LC_ALL"));
        environment.insert(QStringLiteral("LANG"), QString::fromLatin1(language));
        environment.insert(QStringLiteral("LANGUAGE"), QString::fromLatin1(language).left(2));
        environment.insert(QStringLiteral("LC_TIME"), QStringLiteral("C"));
        const ProgramRun run = runProgram(
            batchArguments(server, {QStringLiteral("--password-file"), files.passwordFile(),
                                    QStringLiteral("--auth"), QStringLiteral("apop")}),
            "STAT\n", environment);
        QVERIFY(run.finished);
        outputs.append(run.output);
        exitCodes.append(run.exitCode);
    }
    QCOMPARE(outputs.at(0), outputs.at(1));
    QCOMPARE(exitCodes, (QList<int>{3, 3}));
    QCOMPARE(rowsOf(outputs.at(0)).mid(0, 2),
             (QStringList{QStringLiteral("Serv: +OK ready"),
                          QStringLiteral("Login: apop cannot be used: the server's greeting "
                                         "holds no timestamp to make the digest of: nothing "
                                         "was sent")}));
}

QTEST_MAIN(tst_BatchMode)
#include "tst_BatchMode.moc"
