#include "DialogueTexts.h"
#include "FreePort.h"
#include "ScriptedPop3Server.h"
#include "TClientSocket.h"
#include "TForm1.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <cerrno>
#include <memory>

namespace {

constexpr int ServerWaitMs = 5000;
constexpr int ReplyWaitMs = 300;

// The window with its error box replaced by a list, and short waits.
struct FormFixture
{
    FormFixture()
    {
        form->setErrorDisplay([this](const QString& text) { errors.append(text); });
        form->setReplyWait(ReplyWaitMs);
        form->setStreamTimeout(ReplyWaitMs);
        form->Edit3->setText(QStringLiteral("alice@example.com"));
        form->Edit4->setText(QStringLiteral("s3cr3t"));
    }

    void aimAt(const ScriptedPop3Server& server, const QString& host = QStringLiteral("127.0.0.1"))
    {
        form->Edit1->setText(host);
        form->Edit2->setText(QString::number(server.port()));
    }

    QStringList transcript() const { return form->Memo1->toPlainText().split(u'\n'); }

    std::unique_ptr<TForm1> form = std::make_unique<TForm1>();
    QStringList errors;
};

ScriptedPop3Server& greetAndLogIn(ScriptedPop3Server& server,
                                  const QByteArray& greeting = "+OK ready\r\n")
{
    return server.send(greeting).readLine().send("+OK\r\n").readLine().send("+OK logged in\r\n");
}

int loggedInLineCount()
{
    return 5 + int(std::size(DialogueTexts::HelpLines));
}

} // namespace

class tst_TForm1 : public QObject
{
    Q_OBJECT

private slots:
    void controls_data();
    void controls();
    void window();
    void tabOrder();
    void passwordBoxShowsAsterisks();
    void connectRunsTheLogin();
    void enterInTheCommandBoxClicksTheButton();
    void enterInTheTranscriptStartsANewLine();
    void connectTwiceOpensNothingNew();
    void hostChangeWhileConnected_data();
    void hostChangeWhileConnected();
    void refusedConnect_data();
    void refusedConnect();
    void connectAfterTheReplyTimeOutStartsAfresh();
    void closingTheWindowSendsNothing();
};

void tst_TForm1::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("Label1") << "Label1" << QRect(7, 12, 31, 16) << "Host:";
    QTest::newRow("Edit1") << "Edit1" << QRect(48, 8, 145, 24) << "localhost";
    QTest::newRow("Label2") << "Label2" << QRect(264, 13, 27, 16) << "Port:";
    QTest::newRow("Edit2") << "Edit2" << QRect(297, 8, 136, 24) << "8080";
    QTest::newRow("Button1") << "Button1" << QRect(354, 66, 80, 26) << "Connect";
    QTest::newRow("Label3") << "Label3" << QRect(5, 45, 36, 16) << "Login:";
    QTest::newRow("Edit3") << "Edit3" << QRect(48, 40, 145, 24) << "user@example.com";
    QTest::newRow("Label4") << "Label4" << QRect(228, 45, 63, 16) << "Password:";
    QTest::newRow("Edit4") << "Edit4" << QRect(296, 40, 137, 21) << "";
    QTest::newRow("Label5") << "Label5" << QRect(16, 75, 53, 16) << "LogFile";
    QTest::newRow("Memo1") << "Memo1" << QRect(8, 96, 425, 425) << "";
    QTest::newRow("Label6") << "Label6" << QRect(8, 531, 60, 16) << QStringLiteral("Команда:");
    QTest::newRow("edCmd") << "edCmd" << QRect(72, 528, 257, 24) << "QUIT";
    QTest::newRow("btnCmd") << "btnCmd" << QRect(8, 557, 321, 28)
                            << QStringLiteral("Послать команду, получить ответ");
    QTest::newRow("SB1") << "SB1" << QRect(0, 590, 440, 17) << "";
}

void tst_TForm1::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    TForm1 form;
    auto* control = form.findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
    QString shown;
    if (auto* label = qobject_cast<QLabel*>(control))
        shown = label->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        shown = edit->text();
    else if (auto* button = qobject_cast<QPushButton*>(control))
        shown = button->text();
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
        shown = memo->toPlainText();
    else
        shown = form.statusText();
    QCOMPARE(shown, text);
}

void tst_TForm1::window()
{
    TForm1 form;
    QCOMPARE(form.windowTitle(), QStringLiteral("   Mailsonde"));
    QCOMPARE(form.minimumSize(), QSize(440, 607));
    QCOMPARE(form.maximumSize(), QSize(440, 607));
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(form.pos(), QPoint(281, 15));
    QCOMPARE(form.font().pixelSize(), 13);
    QCOMPARE(form.Edit4->font().pixelSize(), 13);
    QCOMPARE(form.Edit4->font().styleHint(), QFont::TypeWriter);
    QVERIFY(form.Label5->font().bold());
    QCOMPARE(form.Label5->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    QVERIFY(form.btnCmd->isDefault());
    QVERIFY(!form.Memo1->isReadOnly());
    QCOMPARE(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(form.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(!form.ClientSocket1->Active());
    QCOMPARE(form.ClientSocket1->ClientType(), TClientSocket::ctBlocking);
    QCOMPARE(form.ClientSocket1->Port(), 0);
}

void tst_TForm1::tabOrder()
{
    TForm1 form;
    const QList<QWidget*> expected = {form.Edit1, form.Edit2, form.Button1, form.Edit3,
                                      form.Edit4, form.Memo1, form.edCmd,   form.btnCmd};
    QList<QWidget*> order;
    QWidget* widget = form.Edit1;
    for (int step = 0; step < 64 && order.size() < expected.size(); ++step) {
        if (widget->focusPolicy() & Qt::TabFocus)
            order.append(widget);
        widget = widget->nextInFocusChain();
    }
    QCOMPARE(order, expected);
}

void tst_TForm1::passwordBoxShowsAsterisks()
{
    TForm1 form;
    form.Edit4->setText(QStringLiteral("s3cr3t"));
    QCOMPARE(form.Edit4->echoMode(), QLineEdit::Password);
    QCOMPARE(form.Edit4->displayText(), QStringLiteral("******"));
}

void tst_TForm1::connectRunsTheLogin()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    fixture.aimAt(server);

    QTest::mouseClick(fixture.form->Button1, Qt::LeftButton);

    QStringList expected = {QStringLiteral("Serv: +OK ready"),
                            QStringLiteral("Cli :user alice@example.com"),
                            QStringLiteral("Serv: +OK"), QStringLiteral("Cli :pass ******"),
                            QStringLiteral("Serv: +OK logged in")};
    for (const QString& help : DialogueTexts::HelpLines)
        expected.append(help);
    QCOMPARE(fixture.transcript(), expected);
    QCOMPARE(fixture.form->statusText(), DialogueTexts::Connected);
    QCOMPARE(fixture.errors, QStringList());
    QVERIFY(!fixture.form->Memo1->toPlainText().contains(QStringLiteral("s3cr3t")));
}

void tst_TForm1::enterInTheCommandBoxClicksTheButton()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).readLine().send("+OK bye\r\n").close();
    server.start();
    FormFixture fixture;
    fixture.aimAt(server);
    fixture.form->Button1Click();

    QTest::keyClick(fixture.form->edCmd, Qt::Key_Return);

    QVERIFY(server.waitFinished(ServerWaitMs));
    QCOMPARE(server.linesRead().value(2), QByteArray("QUIT"));
    QCOMPARE(fixture.transcript().mid(loggedInLineCount()),
             (QStringList{QStringLiteral("Cli: QUIT"), QStringLiteral("Serv: +OK bye"), QString(),
                          DialogueTexts::CommandDone}));
    QCOMPARE(fixture.form->edCmd->text(), QStringLiteral("QUIT"));
    QVERIFY(!fixture.form->ClientSocket1->Active());
    QCOMPARE(fixture.form->statusText(), DialogueTexts::ConnectionClosed);
}

void tst_TForm1::enterInTheTranscriptStartsANewLine()
{
    FormFixture fixture;
    fixture.form->Memo1->setFocus();
    QTest::keyClicks(fixture.form->Memo1, QStringLiteral("a"));
    QTest::keyClick(fixture.form->Memo1, Qt::Key_Return);
    QTest::keyClicks(fixture.form->Memo1, QStringLiteral("b"));

    QCOMPARE(fixture.form->Memo1->toPlainText(), QStringLiteral("a\nb"));
    QCOMPARE(fixture.form->statusText(), QString());

    // Before any connection the command button sends nothing and says why.
    QTest::keyClick(fixture.form->edCmd, Qt::Key_Return);
    QCOMPARE(fixture.form->statusText(), DialogueTexts::NoConnectionYet);
    QCOMPARE(fixture.form->Memo1->toPlainText(), QStringLiteral("a\nb"));
    QCOMPARE(fixture.errors, QStringList());
}

void tst_TForm1::connectTwiceOpensNothingNew()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    fixture.aimAt(server);
    QTest::mouseClick(fixture.form->Button1, Qt::LeftButton);
    const QString before = fixture.form->Memo1->toPlainText();

    QTest::mouseClick(fixture.form->Button1, Qt::LeftButton);

    QCOMPARE(fixture.form->Memo1->toPlainText(), before);
    QCOMPARE(fixture.errors, QStringList());
    QCOMPARE(server.connectionsAccepted(), 1);
    QVERIFY(fixture.form->ClientSocket1->Active());
}

void tst_TForm1::hostChangeWhileConnected_data()
{
    QTest::addColumn<QString>("newHost");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("other host") << QStringLiteral("127.0.0.1")
                                << QStringList{QStringLiteral(
                                       "The host cannot change while the socket is active")};
    QTest::newRow("letter case only") << QStringLiteral("LOCALHOST") << QStringList();
}

void tst_TForm1::hostChangeWhileConnected()
{
    QFETCH(QString, newHost);
    QFETCH(QStringList, errors);

    ScriptedPop3Server server;
    greetAndLogIn(server).stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    fixture.aimAt(server, QStringLiteral("localhost"));
    QTest::mouseClick(fixture.form->Button1, Qt::LeftButton);
    const QString before = fixture.form->Memo1->toPlainText();

    // The port box holds no number: an error about it would show that the host was let through.
    fixture.form->Edit1->setText(newHost);
    if (!errors.isEmpty())
        fixture.form->Edit2->setText(QStringLiteral("abc"));
    QTest::mouseClick(fixture.form->Button1, Qt::LeftButton);

    QCOMPARE(fixture.errors, errors);
    QVERIFY(fixture.form->ClientSocket1->Active());
    QCOMPARE(fixture.form->Memo1->toPlainText(), before);
    QCOMPARE(server.connectionsAccepted(), 1);
}

void tst_TForm1::refusedConnect_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("error");

    const QString refused =
        QStringLiteral("Connection refused (error %1) in connect").arg(ECONNREFUSED);
    QTest::newRow("nobody listens")
        << "127.0.0.1" << QString::number(freeLoopbackPort()) << refused;
    QTest::newRow("port not a number") << "127.0.0.1"
                                       << "abc"
                                       << "'abc' is not a valid integer value";
    QTest::newRow("port 0") << "127.0.0.1"
                            << "0"
                            << "0 is not a port to connect to: a port is a number from 1 to 65535";
    QTest::newRow("port too large")
        << "127.0.0.1"
        << "65536"
        << "65536 is not a port to connect to: a port is a number from 1 to 65535";
    QTest::newRow("empty host") << ""
                                << "110"
                                << "No address to connect to was given: the host is empty";
}

void tst_TForm1::refusedConnect()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, error);

    FormFixture fixture;
    fixture.form->Memo1->setPlainText(QStringLiteral("notes"));
    fixture.form->setStatusText(QStringLiteral("before"));
    fixture.form->Edit1->setText(host);
    fixture.form->Edit2->setText(port);

    QTest::mouseClick(fixture.form->Button1, Qt::LeftButton);

    QCOMPARE(fixture.errors, QStringList{error});
    QVERIFY(!fixture.form->ClientSocket1->Active());
    QCOMPARE(fixture.form->Memo1->toPlainText(), QStringLiteral("notes"));
    QCOMPARE(fixture.form->statusText(), QStringLiteral("before"));
}

void tst_TForm1::connectAfterTheReplyTimeOutStartsAfresh()
{
    ScriptedPop3Server server;
    greetAndLogIn(server, "+OK first\r\n").readLine().stall(ServerWaitMs).acceptNext();
    greetAndLogIn(server, "+OK second\r\n").stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    fixture.aimAt(server);
    QTest::mouseClick(fixture.form->Button1, Qt::LeftButton);
    fixture.form->edCmd->setText(QStringLiteral("RETR 1"));
    QTest::mouseClick(fixture.form->btnCmd, Qt::LeftButton);
    QVERIFY(!fixture.form->ClientSocket1->Active());
    QCOMPARE(fixture.form->statusText(), DialogueTexts::ConnectionClosed);

    QTest::mouseClick(fixture.form->btnCmd, Qt::LeftButton);
    QCOMPARE(fixture.errors.size(), 1);
    QVERIFY2(fixture.errors.at(0).endsWith(QStringLiteral("in send")),
             qPrintable(fixture.errors.at(0)));

    QTest::mouseClick(fixture.form->Button1, Qt::LeftButton);

    QCOMPARE(fixture.transcript().value(0), QStringLiteral("Serv: +OK second"));
    QCOMPARE(fixture.transcript().size(), loggedInLineCount());
    QCOMPARE(fixture.form->statusText(), DialogueTexts::Connected);
    QCOMPARE(server.connectionsAccepted(), 2);
}

void tst_TForm1::closingTheWindowSendsNothing()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    fixture.aimAt(server);
    fixture.form->show();
    QTest::mouseClick(fixture.form->Button1, Qt::LeftButton);
    QVERIFY(fixture.form->ClientSocket1->Active());

    fixture.form->close();
    fixture.form.reset();

    QVERIFY(server.waitClientClosed(ServerWaitMs));
    QCOMPARE(server.received(), QByteArray("user alice@example.com\r\npass s3cr3t\r\n"));
}

QTEST_MAIN(tst_TForm1)
#include "tst_TForm1.moc"
