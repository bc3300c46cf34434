#include "DialogueTexts.h"
#include "FreePort.h"
#include "LoginMethodBox.h"
#include "ProgramTranslation.h"
#include "ScriptedPop3Server.h"
#include "TForm1.h"
#include "TextCharset.h"
#include "TranscriptView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QTranslator>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <netdb.h>

namespace {

constexpr int ServerWaitMs = 5000;
constexpr int ReplyWaitMs = 300;

// The window with its error box replaced by a list, and short waits.
struct FormFixture
{
    FormFixture()
    {
        form->setErrorDisplay([this](const QString& text) { errors.append(text); });
        ReplyBounds bounds;
        bounds.replyTimeoutMs = ReplyWaitMs;
        form->setReplyBounds(bounds);
        form->setStreamTimeout(ReplyWaitMs);
        form->Edit3->setText(QStringLiteral("alice@example.com"));
        form->Edit4->setText(QStringLiteral("s3cr3t"));
    }

    void aimAt(const ScriptedPop3Server& server, const QString& host = QStringLiteral("127.0.0.1"))
    {
        form->Edit1->setText(host);
        form->Edit2->setText(QString::number(server.port()));
    }

    // Clicks and waits until the request has ended.
    bool click(QPushButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        return idle();
    }
    bool idle()
    {
        QElapsedTimer waited;
        waited.start();
        while (form->busy() && waited.elapsed() < ServerWaitMs)
            QTest::qWait(5);
        QTest::qWait(20);
        return !form->busy();
    }
    QStringList transcript() const
    {
        QString text = form->Memo1->plainText();
        if (text.endsWith(u'\n'))
            text.chop(1);
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    }

    std::unique_ptr<TForm1> form = std::make_unique<TForm1>();
    QStringList errors;
};

ScriptedPop3Server& greetAndLogIn(ScriptedPop3Server& server,
                                  const QByteArray& greeting = "+OK ready\r\n")
{
    return server.send(greeting).readLine().send("+OK\r\n").readLine().send("+OK logged in\r\n");
}

std::unique_ptr<QTranslator> speak(const QString& language)
{
    return installProgramTranslation(QStringLiteral("mailsonde"), language);
}

QStringList loggedInTranscript(const QString& greeting = QStringLiteral("Serv: +OK ready"))
{
    QStringList lines = {greeting, QStringLiteral("Cli :user alice@example.com"),
                         QStringLiteral("Serv: +OK"), QStringLiteral("Cli :pass ******"),
                         QStringLiteral("Serv: +OK logged in")};
    for (const QString& help : DialogueTexts::HelpLines)
        lines.append(help);
    return lines;
}

} // namespace

class tst_TForm1 : public QObject
{
    Q_OBJECT

private slots:
    void controls_data();
    void controls();
    void controlsInEachLanguage_data();
    void controlsInEachLanguage();
    void window();
    void cutStatusShowsWholeInItsTooltip();
    void tabOrder();
    void commandLineFillsTheBoxes();
    void passwordBoxShowsAsterisks();
    void connectRunsTheLogin();
    void enterInTheCommandBoxClicksTheButton();
    void enterInAConnectionBoxConnects_data();
    void enterInAConnectionBoxConnects();
    void timesFollowTheEndLine();
    void freeCommandBeforeAnyConnection();
    void commandControlsAreDisabledWhileInFlight();
    void stopDuringAStalledReply();
    void closingTheWindowDuringAWait();
    void lineBreaksInTheBoxes_data();
    void lineBreaksInTheBoxes();
    void lineBreakBoxInEachLanguage_data();
    void lineBreakBoxInEachLanguage();
    void unencodableCharacterSendsNothing();
    void unencodableCharacterBoxInEachLanguage_data();
    void unencodableCharacterBoxInEachLanguage();
    void everyByteValueGoesOutInLatin1();
    void historyRecallsCommands();
    void disconnectSendsQuitAndCloses();
    void connectAfterTheServerClosedAnIdleConnection();
    void logInClearedStopsAfterTheGreeting();
    void connectAfterTheReplyTimeOutStartsAfresh();
    void connectTwiceOpensNothingNew();
    void hostChangeWhileConnected_data();
    void hostChangeWhileConnected();
    void refusedConnect_data();
    void refusedConnect();
    void refusedConnectInEachLanguage_data();
    void refusedConnectInEachLanguage();
    void closingTheWindowSendsNothing();
    void loginMethodBox();
    void loginSecretsStayHidden();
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
    QTest::newRow("SB1") << "SB1" << QRect(0, 590, 600, 17) << "";
    QTest::newRow("cbTls") << "cbTls" << QRect(444, 8, 150, 24) << "No TLS";
    QTest::newRow("chkAcceptAnyCertificate")
        << "chkAcceptAnyCertificate" << QRect(444, 38, 150, 24) << "Accept any certificate";
    QTest::newRow("btnDisconnect") << "btnDisconnect" << QRect(444, 66, 80, 26) << "Disconnect";
    QTest::newRow("chkLogIn") << "chkLogIn" << QRect(444, 98, 150, 24) << "Log in";
    QTest::newRow("cbAuth") << "cbAuth" << QRect(444, 124, 150, 24) << "user";
    QTest::newRow("btnCapa") << "btnCapa" << QRect(444, 154, 80, 26) << "CAPA";
    QTest::newRow("btnStop") << "btnStop" << QRect(337, 557, 96, 28) << "Stop";
    QTest::newRow("chkTimes") << "chkTimes" << QRect(444, 186, 150, 24) << "Times";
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
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        shown = button->text();
    else if (auto* combo = qobject_cast<QComboBox*>(control))
        shown = combo->currentText();
    else if (auto* memo = qobject_cast<TranscriptView*>(control))
        shown = memo->plainText();
    else
        shown = form.statusText();
    QCOMPARE(shown, text);
}

// Each control's text in both languages, at the same place: under Russian the original texts as
// they stand and the added controls in Russian, under English every text English.
void tst_TForm1::controlsInEachLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    const struct
    {
        const char* name;
        QString russian;
        QString english;
    } controls[] = {
        {"Label1", QStringLiteral("Host:"), QStringLiteral("Host:")},
        {"Label2", QStringLiteral("Port:"), QStringLiteral("Port:")},
        {"Button1", QStringLiteral("Connect"), QStringLiteral("Connect")},
        {"Label3", QStringLiteral("Login:"), QStringLiteral("Login:")},
        {"Label4", QStringLiteral("Password:"), QStringLiteral("Password:")},
        {"Label5", QStringLiteral("LogFile"), QStringLiteral("LogFile")},
        {"Label6", QStringLiteral("Команда:"), QStringLiteral("Command:")},
        {"btnCmd", QStringLiteral("Послать команду, получить ответ"),
         QStringLiteral("Send command, get reply")},
        {"edCmd", QStringLiteral("QUIT"), QStringLiteral("QUIT")},
        {"cbTls", QStringLiteral("Без TLS"), QStringLiteral("No TLS")},
        {"chkAcceptAnyCertificate", QStringLiteral("Любой сертификат"),
         QStringLiteral("Accept any certificate")},
        {"btnDisconnect", QStringLiteral("Отключить"), QStringLiteral("Disconnect")},
        {"chkLogIn", QStringLiteral("Войти"), QStringLiteral("Log in")},
        {"cbAuth", QStringLiteral("user"), QStringLiteral("user")},
        {"btnCapa", QStringLiteral("CAPA"), QStringLiteral("CAPA")},
        {"btnStop", QStringLiteral("Стоп"), QStringLiteral("Stop")},
        {"chkTimes", QStringLiteral("Время"), QStringLiteral("Times")},
    };
    for (const auto& control : controls) {
        QTest::addRow("ru %s", control.name) << "ru" << control.name << control.russian;
        QTest::addRow("en %s", control.name) << "en" << control.name << control.english;
    }
}

void tst_TForm1::controlsInEachLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, name);
    QFETCH(QString, text);

    QRect untranslated;
    {
        TForm1 form;
        untranslated = form.findChild<QWidget*>(name)->geometry();
    }
    const auto translator = speak(language);
    QVERIFY(translator);
    TForm1 form;
    auto* control = form.findChild<QWidget*>(name);
    QVERIFY(control);
    QString shown;
    if (auto* label = qobject_cast<QLabel*>(control))
        shown = label->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        shown = edit->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        shown = button->text();
    else if (auto* combo = qobject_cast<QComboBox*>(control))
        shown = combo->currentText();
    QCOMPARE(shown, text);
    // Only the command's label may widen, into the room before the command box.
    if (name == u"Label6") {
        QCOMPARE(control->pos(), untranslated.topLeft());
        QVERIFY(control->geometry().right() < form.edCmd->x());
    } else {
        QCOMPARE(control->geometry(), untranslated);
    }
    QCOMPARE(form.windowTitle(), QStringLiteral("   Mailsonde"));
}

// The command line fills only the boxes it names; the password box keeps its initial text.
void tst_TForm1::commandLineFillsTheBoxes()
{
    TForm1 form;
    const QString password = form.Edit4->text();
    const CommandLineOptions::Parsed parsed = CommandLineOptions::parse(
        {QStringLiteral("mailsonde"), QStringLiteral("--host=::1"), QStringLiteral("--port=pop3s"),
         QStringLiteral("--tls=implicit")});
    QVERIFY(parsed.error.isEmpty());
    const QString login = form.Edit3->text();
    form.setConnectionFields(parsed.fields);
    QCOMPARE(form.Edit1->text(), QStringLiteral("::1"));
    QCOMPARE(form.Edit2->text(), QStringLiteral("pop3s"));
    QCOMPARE(form.Edit3->text(), login);
    QCOMPARE(form.Edit4->text(), password);
    QCOMPARE(TlsMode(form.cbTls->currentData().toInt()), TlsMode::Implicit);

    form.setConnectionFields(
        {std::nullopt, std::nullopt, QStringLiteral("carol"), TlsMode::None, std::nullopt});
    QCOMPARE(form.Edit1->text(), QStringLiteral("::1"));
    QCOMPARE(form.Edit3->text(), QStringLiteral("carol"));
    QCOMPARE(TlsMode(form.cbTls->currentData().toInt()), TlsMode::None);
}

void tst_TForm1::window()
{
    TForm1 form;
    QCOMPARE(form.windowTitle(), QStringLiteral("   Mailsonde"));
    QCOMPARE(form.minimumSize(), QSize(600, 607));
    QCOMPARE(form.maximumSize(), QSize(600, 607));
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.pos(), QPoint(281, 15));
    QCOMPARE(form.font().pixelSize(), 13);
    QCOMPARE(form.Edit4->font().styleHint(), QFont::TypeWriter);
    QVERIFY(form.Label5->font().bold());
    QVERIFY(form.btnCmd->isDefault());
    QCOMPARE(form.cbTls->count(), 3);
    QCOMPARE(form.cbTls->itemText(1), QStringLiteral("Implicit TLS (POP3S)"));
    QCOMPARE(form.cbTls->itemText(2), QStringLiteral("STLS"));
    QVERIFY(!form.chkAcceptAnyCertificate->isChecked());
    QVERIFY(form.chkLogIn->isChecked());
    QCOMPARE(form.chkAcceptAnyCertificate->accessibleName(),
             QStringLiteral("Accept any certificate"));
    QVERIFY(!form.btnStop->isEnabled());
    QVERIFY(!form.btnDisconnect->isEnabled());
    QVERIFY(!form.connectionActive());
    QVERIFY(!form.chkTimes->isChecked());
    QCOMPARE(form.chkTimes->text(), QStringLiteral("Times"));
}

// The status field ends where the reply time begins: a status too long for it is cut there and
// shows whole in its tooltip; one that fits has no tooltip to repeat it.
void tst_TForm1::cutStatusShowsWholeInItsTooltip()
{
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QList<QLabel*> fields = form.SB1->findChildren<QLabel*>();
    std::sort(fields.begin(), fields.end(),
              [](const QLabel* a, const QLabel* b) { return a->x() < b->x(); });
    QCOMPARE(fields.size(), 2);
    QLabel* status = fields.first();
    QLabel* replyTime = fields.last();
    const auto askForTooltip = [&] {
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), status->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(status, &help);
    };

    replyTime->setText(QStringLiteral("Reply in 1234 ms"));
    const QString longStatus =
        QStringLiteral("-ERR [SYS/TEMP] the mailbox is being moved to another server of the "
                       "cluster, please try again in a few minutes or ask the postmaster");
    form.setStatusText(longStatus);
    QCOMPARE(form.statusText(), longStatus);
    QTRY_VERIFY_WITH_TIMEOUT(replyTime->contentsRect().width() >=
                                 replyTime->fontMetrics().horizontalAdvance(replyTime->text()),
                             5000);
    QVERIFY(replyTime->geometry().right() < form.width());
    QVERIFY(status->geometry().right() < replyTime->x());
    QVERIFY(status->fontMetrics().horizontalAdvance(longStatus) > status->contentsRect().width());
    askForTooltip();
    QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), longStatus, 5000);

    form.setStatusText(QStringLiteral("Connected"));
    askForTooltip();
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 5000);
}

void tst_TForm1::tabOrder()
{
    TForm1 form;
    const QList<QWidget*> expected = {
        form.Edit1,    form.Edit2,         form.cbTls,   form.chkAcceptAnyCertificate,
        form.Button1,  form.btnDisconnect, form.Edit3,   form.Edit4,
        form.chkLogIn, form.cbAuth,        form.btnCapa, form.chkTimes,
        form.Memo1,    form.edCmd,         form.btnCmd,  form.btnStop};
    // Disabled controls drop out of the chain; enable them to see the whole order.
    form.btnDisconnect->setEnabled(true);
    form.btnStop->setEnabled(true);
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
    QCOMPARE(form.Edit4->displayText(), QStringLiteral("******"));
}

void tst_TForm1::connectRunsTheLogin()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    fixture.aimAt(server);

    QVERIFY(fixture.click(fixture.form->Button1));

    QCOMPARE(fixture.transcript(), loggedInTranscript());
    QCOMPARE(fixture.form->statusText(), DialogueTexts::Connected);
    QVERIFY(fixture.form->replyTimeText().startsWith(QStringLiteral("Ответ за ")));
    QCOMPARE(fixture.errors, QStringList());
    QVERIFY(fixture.form->connectionActive());
    QVERIFY(fixture.form->btnDisconnect->isEnabled());
    QVERIFY(!fixture.form->Memo1->plainText().contains(QStringLiteral("s3cr3t")));
}

void tst_TForm1::enterInTheCommandBoxClicksTheButton()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).readLine().send("+OK bye\r\n").close();
    server.start();
    FormFixture fixture;
    fixture.aimAt(server);
    QVERIFY(fixture.click(fixture.form->Button1));

    QTest::keyClick(fixture.form->edCmd, Qt::Key_Return);
    QVERIFY(fixture.idle());

    QVERIFY(server.waitFinished(ServerWaitMs));
    QCOMPARE(server.linesRead().value(2), QByteArray("QUIT"));
    QCOMPARE(fixture.transcript().mid(loggedInTranscript().size()),
             (QStringList{"Cli: QUIT", "Serv: +OK bye", "", DialogueTexts::CommandDone}));
    QCOMPARE(fixture.form->edCmd->text(), QStringLiteral("QUIT"));
    QVERIFY(!fixture.form->connectionActive());
    QCOMPARE(fixture.form->statusText(), DialogueTexts::ConnectionClosed);
}

void tst_TForm1::enterInAConnectionBoxConnects_data()
{
    QTest::addColumn<QString>("box");
    for (const char* box : {"Edit1", "Edit2", "Edit3", "Edit4"})
        QTest::newRow(box) << QString::fromLatin1(box);
}

// Enter in the host, port, login or password box connects and sends nothing of the command box.
void tst_TForm1::enterInAConnectionBoxConnects()
{
    QFETCH(QString, box);
    ScriptedPop3Server server;
    greetAndLogIn(server).stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    fixture.aimAt(server);
    fixture.form->edCmd->setText(QStringLiteral("DELE 1"));

    QTest::keyClick(fixture.form->findChild<QLineEdit*>(box), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.form->connectionActive(), ServerWaitMs);
    QVERIFY(fixture.idle());

    QCOMPARE(fixture.transcript(), loggedInTranscript());
    QTest::qWait(100);
    QCOMPARE(server.received(), QByteArray("user alice@example.com\r\npass s3cr3t\r\n"));
    QCOMPARE(fixture.errors, QStringList());
}

void tst_TForm1::timesFollowTheEndLine()
{
    ScriptedPop3Server server;
    greetAndLogIn(server)
        .readLine()
        .send("+OK 0 0\r\n")
        .readLine()
        .send("+OK\r\n")
        .stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    fixture.aimAt(server);
    QVERIFY(fixture.click(fixture.form->Button1));
    fixture.form->edCmd->setText(QStringLiteral("STAT"));
    QVERIFY(fixture.click(fixture.form->btnCmd));
    fixture.form->chkTimes->setChecked(true);
    fixture.form->edCmd->setText(QStringLiteral("NOOP"));
    QVERIFY(fixture.click(fixture.form->btnCmd));

    const QStringList rows = fixture.transcript().mid(loggedInTranscript().size());
    QCOMPARE(rows.mid(0, 4),
             (QStringList{"Cli: STAT", "Serv: +OK 0 0", "", DialogueTexts::CommandDone}));
    QCOMPARE(rows.size(), 9);
    QCOMPARE(rows.mid(4, 4),
             (QStringList{"Cli: NOOP", "Serv: +OK", "", DialogueTexts::CommandDone}));
    static const QRegularExpression timeLine(
        QStringLiteral("^Time: first byte \\d+\\.\\d ms, complete \\d+\\.\\d ms$"));
    QVERIFY2(timeLine.match(rows.at(8)).hasMatch(), qPrintable(rows.at(8)));
}

void tst_TForm1::freeCommandBeforeAnyConnection()
{
    FormFixture fixture;
    QTest::keyClick(fixture.form->edCmd, Qt::Key_Return);
    QVERIFY(fixture.idle());
    QCOMPARE(fixture.form->statusText(), DialogueTexts::NoConnectionYet);
    QCOMPARE(fixture.transcript(), QStringList());
    QCOMPARE(fixture.errors, QStringList());
}

void tst_TForm1::commandControlsAreDisabledWhileInFlight()
{
    // Enter pressed twice during a slow reply sends the command once; the command line is shown
    // at once, and the reply's first bytes as they come. The server holds the rest of the reply
    // until the test has looked, so the reply is still under way however slowly either side runs.
    ScriptedPop3Server server;
    greetAndLogIn(server)
        .readLine()
        .send("+OK\r\nfirst\r\n")
        .holdUntilReleased()
        .send(".\r\n")
        .stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    fixture.form->setReplyBounds(ReplyBounds());
    fixture.aimAt(server);
    QVERIFY(fixture.click(fixture.form->Button1));
    fixture.form->edCmd->setText(QStringLiteral("RETR 1"));
    fixture.form->edCmd->setFocus();

    QTest::keyClick(fixture.form->edCmd, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.transcript().contains(QStringLiteral("first")), ServerWaitMs);
    QVERIFY(fixture.form->busy());
    QVERIFY(!fixture.form->btnCmd->isEnabled());
    QVERIFY(!fixture.form->edCmd->isEnabled());
    QVERIFY(fixture.form->btnStop->isEnabled());
    QTest::keyClick(fixture.form->edCmd, Qt::Key_Return);
    QTest::mouseClick(fixture.form->btnCmd, Qt::LeftButton);
    server.release();
    QVERIFY(fixture.idle());

    QTest::qWait(200);
    QCOMPARE(server.linesRead().mid(2), QByteArrayList{"RETR 1"});
    QCOMPARE(
        fixture.transcript().mid(loggedInTranscript().size()),
        (QStringList{"Cli: RETR 1", "Serv: +OK", "first", ".", "", DialogueTexts::CommandDone}));
    QVERIFY(fixture.form->edCmd->isEnabled());
}

void tst_TForm1::stopDuringAStalledReply()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).readLine().send("+OK\r\npart").stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    ReplyBounds bounds;
    fixture.form->setReplyBounds(bounds);
    fixture.aimAt(server);
    fixture.form->show();
    QVERIFY(QTest::qWaitForWindowActive(fixture.form.get()));
    QVERIFY(fixture.click(fixture.form->Button1));
    fixture.form->edCmd->setText(QStringLiteral("RETR 1"));
    QTest::mouseClick(fixture.form->btnCmd, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.transcript().contains(QStringLiteral("part")), ServerWaitMs);

    QElapsedTimer elapsed;
    elapsed.start();
    QTest::keyClick(fixture.form.get(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.form->busy(), 1000);

    QVERIFY(elapsed.elapsed() < 1000);
    QCOMPARE(fixture.form->statusText(), DialogueTexts::Stopped);
    QVERIFY(!fixture.form->connectionActive());
    QVERIFY(server.waitClientClosed(ServerWaitMs));
    QCOMPARE(fixture.errors, QStringList());
}

void tst_TForm1::closingTheWindowDuringAWait()
{
    ScriptedPop3Server server;
    server.stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    ReplyBounds bounds;
    fixture.form->setReplyBounds(bounds);
    fixture.aimAt(server);
    fixture.form->show();
    QTest::mouseClick(fixture.form->Button1, Qt::LeftButton);
    QVERIFY(server.waitAccepted(1, ServerWaitMs));
    QTest::qWait(100);
    QVERIFY(fixture.form->busy());

    QElapsedTimer elapsed;
    elapsed.start();
    fixture.form->close();
    fixture.form.reset();

    QVERIFY(elapsed.elapsed() < 1000);
    QVERIFY(server.waitClientClosed(ServerWaitMs));
    QCOMPARE(server.received(), QByteArray());
}

void tst_TForm1::lineBreaksInTheBoxes_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("refused");

    const QByteArray login = "user alice@example.com\r\n";
    const QByteArray password = "pass s3cr3t\r\n";
    QTest::newRow("login, trailing CR LF") << "Edit3"
                                           << "alice@example.com\r\n"
                                           << login + password + "STAT\r\n"
                                           << false;
    QTest::newRow("login, inner LF") << "Edit3"
                                     << "alice\nRETR 1" << QByteArray() << true;
    QTest::newRow("password, trailing LF") << "Edit4"
                                           << "s3cr3t\n"
                                           << login + password + "STAT\r\n"
                                           << false;
    QTest::newRow("password, inner CR") << "Edit4"
                                        << "s3\rcr3t" << QByteArray() << true;
    QTest::newRow("command, trailing CR LF") << "edCmd"
                                             << "STAT\r\n"
                                             << login + password + "STAT\r\n"
                                             << false;
    QTest::newRow("command, inner CR LF") << "edCmd"
                                          << "NOOP\r\nSTAT" << login + password << true;
}

void tst_TForm1::lineBreaksInTheBoxes()
{
    QFETCH(QString, box);
    QFETCH(QString, value);
    QFETCH(QByteArray, sent);
    QFETCH(bool, refused);

    ScriptedPop3Server server;
    greetAndLogIn(server).readLine().send("+OK 0 0\r\n").stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    fixture.aimAt(server);
    fixture.form->edCmd->setText(QStringLiteral("STAT"));
    fixture.form->findChild<QLineEdit*>(box)->setText(value);

    QVERIFY(fixture.click(fixture.form->Button1));
    QVERIFY(fixture.click(fixture.form->btnCmd));

    QTest::qWait(100);
    QCOMPARE(server.received(), sent);
    QCOMPARE(fixture.errors.size(), refused ? 1 : 0);
    if (refused) {
        QVERIFY2(fixture.errors.at(0).contains(QStringLiteral("line break")),
                 qPrintable(fixture.errors.at(0)));
        QVERIFY(!fixture.errors.at(0).contains(QStringLiteral("s3")));
    }
}

// The box that refuses a pasted line break speaks the window's language and names the box in it.
void tst_TForm1::lineBreakBoxInEachLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("error");

    QTest::newRow("ru login") << "ru"
                              << "Edit3"
                              << QStringLiteral(
                                     "В поле «логин» внутри текста есть перевод строки: "
                                     "ничего не отправлено. Оставьте в поле одну строку");
    QTest::newRow("ru command") << "ru"
                                << "edCmd"
                                << QStringLiteral("В поле «команда» внутри текста есть перевод "
                                                  "строки: ничего не отправлено. Оставьте в поле "
                                                  "одну строку");
    QTest::newRow("en password") << "en"
                                 << "Edit4"
                                 << QStringLiteral(
                                        "The password box holds a line break inside its "
                                        "text: nothing was sent. Put one line in the box");
    QTest::newRow("en command") << "en"
                                << "edCmd"
                                << QStringLiteral(
                                       "The command box holds a line break inside its "
                                       "text: nothing was sent. Put one line in the box");
}

void tst_TForm1::lineBreakBoxInEachLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, box);
    QFETCH(QString, error);

    const auto translator = speak(language);
    QVERIFY(translator);
    FormFixture fixture;
    fixture.form->findChild<QLineEdit*>(box)->setText(QStringLiteral("s3\ncr3t"));
    QTest::mouseClick(box == u"edCmd" ? fixture.form->btnCmd : fixture.form->Button1,
                      Qt::LeftButton);
    QVERIFY(!fixture.form->busy());
    QCOMPARE(fixture.errors, QStringList{error});
}

void tst_TForm1::unencodableCharacterSendsNothing()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    fixture.aimAt(server);
    fixture.form->Memo1->setCharset(TextCharset::Latin1);
    QVERIFY(fixture.click(fixture.form->Button1));

    fixture.form->edCmd->setText(QStringLiteral("USER Жора"));
    QVERIFY(fixture.click(fixture.form->btnCmd));

    QCOMPARE(fixture.errors.size(), 1);
    QVERIFY2(fixture.errors.at(0).contains(QStringLiteral("'Ж' (U+0416)")) &&
                 fixture.errors.at(0).contains(QStringLiteral("ISO-8859-1")),
             qPrintable(fixture.errors.at(0)));
    QTest::qWait(100);
    QCOMPARE(server.received(), QByteArray("user alice@example.com\r\npass s3cr3t\r\n"));
}

void tst_TForm1::unencodableCharacterBoxInEachLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("secret");
    QTest::addColumn<QString>("error");

    QTest::newRow("ru command")
        << "ru" << false
        << QStringLiteral("'Ж' (U+0416) нельзя записать в ISO-8859-1: ничего не отправлено. "
                          "Выберите другую кодировку в меню протокола");
    QTest::newRow("ru password")
        << "ru" << true
        << QStringLiteral("Символ пароля нельзя записать в ISO-8859-1: ничего не отправлено. "
                          "Выберите другую кодировку в меню протокола");
    QTest::newRow("en command") << "en" << false
                                << QStringLiteral("'Ж' (U+0416) cannot be written in ISO-8859-1: "
                                                  "nothing was sent. Choose another character set "
                                                  "in the transcript's menu");
    QTest::newRow("en password") << "en" << true
                                 << QStringLiteral(
                                        "A character of the password cannot be written "
                                        "in ISO-8859-1: nothing was sent. Choose another "
                                        "character set in the transcript's menu");
}

void tst_TForm1::unencodableCharacterBoxInEachLanguage()
{
    QFETCH(QString, language);
    QFETCH(bool, secret);
    QFETCH(QString, error);

    const auto translator = speak(language);
    QVERIFY(translator);
    FormFixture fixture;
    fixture.form->Memo1->setCharset(TextCharset::Latin1);
    (secret ? fixture.form->Edit4 : fixture.form->edCmd)->setText(QStringLiteral("Жора"));
    QTest::mouseClick(secret ? fixture.form->Button1 : fixture.form->btnCmd, Qt::LeftButton);
    QVERIFY(!fixture.form->busy());
    QCOMPARE(fixture.errors, QStringList{error});
}

void tst_TForm1::everyByteValueGoesOutInLatin1()
{
    QString command = QStringLiteral("XBYTES ");
    QByteArray expected = "XBYTES ";
    for (int byte = 0; byte < 256; ++byte) {
        if (byte == '\r' || byte == '\n')
            continue;
        command += QChar(byte);
        expected += char(byte);
    }
    ScriptedPop3Server server;
    greetAndLogIn(server).readLine().send("-ERR no\r\n").stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    fixture.aimAt(server);
    fixture.form->Memo1->setCharset(TextCharset::Latin1);
    QVERIFY(fixture.click(fixture.form->Button1));

    fixture.form->edCmd->setText(command);
    QVERIFY(fixture.click(fixture.form->btnCmd));

    QCOMPARE(fixture.errors, QStringList());
    QCOMPARE(server.linesRead().value(2), expected);
}

void tst_TForm1::historyRecallsCommands()
{
    ScriptedPop3Server server;
    greetAndLogIn(server);
    for (int i = 0; i < 3; ++i)
        server.readLine().send("+OK\r\n");
    server.stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    fixture.aimAt(server);
    QVERIFY(fixture.click(fixture.form->Button1));
    for (const QString& command :
         {QStringLiteral("STAT"), QStringLiteral("PASS hidden"), QStringLiteral("NOOP")}) {
        fixture.form->edCmd->setText(command);
        QVERIFY(fixture.click(fixture.form->btnCmd));
    }
    fixture.form->edCmd->setText(QStringLiteral("dra"));

    QLineEdit* box = fixture.form->edCmd;
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->text(), QStringLiteral("NOOP"));
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->text(), QStringLiteral("STAT"));
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->text(), QStringLiteral("STAT"));
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->text(), QStringLiteral("dra"));
}

void tst_TForm1::disconnectSendsQuitAndCloses()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).readLine().send("+OK bye\r\n").stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    fixture.aimAt(server);
    QVERIFY(fixture.click(fixture.form->Button1));

    QVERIFY(fixture.click(fixture.form->btnDisconnect));

    QCOMPARE(server.linesRead().value(2), QByteArray("QUIT"));
    QCOMPARE(fixture.transcript().mid(loggedInTranscript().size()),
             (QStringList{"Cli: QUIT", "Serv: +OK bye", "", DialogueTexts::CommandDone}));
    QVERIFY(!fixture.form->connectionActive());
    QCOMPARE(fixture.form->statusText(), DialogueTexts::ConnectionClosed);
    QVERIFY(!fixture.form->btnDisconnect->isEnabled());
    QVERIFY(server.waitClientClosed(ServerWaitMs));
}

void tst_TForm1::connectAfterTheServerClosedAnIdleConnection()
{
    ScriptedPop3Server server;
    greetAndLogIn(server, "+OK first\r\n").pause(100).send("-ERR idle too long\r\n").acceptNext();
    greetAndLogIn(server, "+OK second\r\n").stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    fixture.aimAt(server);
    QVERIFY(fixture.click(fixture.form->Button1));
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.form->connectionActive(), 2000);
    QCOMPARE(fixture.transcript().last(), QStringLiteral("Serv: -ERR idle too long"));

    QVERIFY(fixture.click(fixture.form->Button1));

    QCOMPARE(fixture.transcript(), loggedInTranscript(QStringLiteral("Serv: +OK second")));
    QCOMPARE(server.connectionsAccepted(), 2);
    QCOMPARE(fixture.errors, QStringList());
}

void tst_TForm1::logInClearedStopsAfterTheGreeting()
{
    ScriptedPop3Server server;
    server.send("+OK ready\r\n").stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    fixture.aimAt(server);
    fixture.form->chkLogIn->setChecked(false);

    QVERIFY(fixture.click(fixture.form->Button1));

    QCOMPARE(fixture.transcript(), QStringList{QStringLiteral("Serv: +OK ready")});
    QCOMPARE(fixture.form->statusText(), DialogueTexts::Connected);
    QTest::qWait(100);
    QCOMPARE(server.received(), QByteArray());
}

void tst_TForm1::connectAfterTheReplyTimeOutStartsAfresh()
{
    ScriptedPop3Server server;
    greetAndLogIn(server, "+OK first\r\n").readLine().stall(ServerWaitMs).acceptNext();
    greetAndLogIn(server, "+OK second\r\n").stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    fixture.aimAt(server);
    QVERIFY(fixture.click(fixture.form->Button1));
    fixture.form->edCmd->setText(QStringLiteral("RETR 1"));
    QVERIFY(fixture.click(fixture.form->btnCmd));
    QVERIFY(!fixture.form->connectionActive());
    QCOMPARE(fixture.form->statusText(), DialogueTexts::replyTimedOut(ReplyWaitMs));

    QVERIFY(fixture.click(fixture.form->btnCmd));
    QCOMPARE(fixture.errors.size(), 1);
    QVERIFY2(fixture.errors.at(0).endsWith(QStringLiteral("in send")),
             qPrintable(fixture.errors.at(0)));

    QVERIFY(fixture.click(fixture.form->Button1));

    QCOMPARE(fixture.transcript(), loggedInTranscript(QStringLiteral("Serv: +OK second")));
    QCOMPARE(fixture.form->statusText(), DialogueTexts::Connected);
    QCOMPARE(server.connectionsAccepted(), 2);
}

void tst_TForm1::connectTwiceOpensNothingNew()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    fixture.aimAt(server);
    QVERIFY(fixture.click(fixture.form->Button1));
    const QString before = fixture.form->Memo1->plainText();

    QVERIFY(fixture.click(fixture.form->Button1));

    QCOMPARE(fixture.form->Memo1->plainText(), before);
    QCOMPARE(fixture.errors, QStringList());
    QCOMPARE(server.connectionsAccepted(), 1);
    QVERIFY(fixture.form->connectionActive());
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
    QVERIFY(fixture.click(fixture.form->Button1));
    QVERIFY(fixture.form->connectionActive());
    const QString before = fixture.form->Memo1->plainText();

    // The port box holds no number: an error about it would show that the host was let through.
    fixture.form->Edit1->setText(newHost);
    if (!errors.isEmpty())
        fixture.form->Edit2->setText(QStringLiteral("abc"));
    QVERIFY(fixture.click(fixture.form->Button1));

    QCOMPARE(fixture.errors, errors);
    QVERIFY(fixture.form->connectionActive());
    QCOMPARE(fixture.form->Memo1->plainText(), before);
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
        << "127.0.0.1" << QString::number(refusingLoopbackPort()) << refused;
    QTest::newRow("port not a number") << "127.0.0.1"
                                       << "abc"
                                       << "'abc' is not a valid integer value";
    QTest::newRow("port 0")
        << "127.0.0.1"
        << "0"
        << "'0' is not a port to connect to: a port is a number from 1 to 65535";
    // The port as typed, not the number it would convert to.
    QTest::newRow("port with a sign")
        << "127.0.0.1"
        << "+110"
        << "'+110' is not a port to connect to: a port is a number from 1 to 65535";
    QTest::newRow("port with many zeros")
        << "127.0.0.1"
        << "000000110"
        << "'000000110' is not a port to connect to: a port is a number from 1 to 65535";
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
    fixture.form->Memo1->appendLine(QStringLiteral("notes"));
    fixture.form->setStatusText(QStringLiteral("before"));
    fixture.form->Edit1->setText(host);
    fixture.form->Edit2->setText(port);

    QVERIFY(fixture.click(fixture.form->Button1));

    QCOMPARE(fixture.errors, QStringList{error});
    QVERIFY(!fixture.form->connectionActive());
    QCOMPARE(fixture.transcript(), QStringList{QStringLiteral("notes")});
    QCOMPARE(fixture.form->statusText(), QStringLiteral("before"));
}

// The error boxes of a refused Connect in the window's language: the program's own words are
// translated, the system's text and the call's name stay as they are, and a '%' in the host as
// typed is shown as typed.
void tst_TForm1::refusedConnectInEachLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("error");

    const QString nobody = QString::number(refusingLoopbackPort());
    const QString oddHost = QStringLiteral("a%2b%1") + QChar(0);
    QTest::newRow("ru nobody listens")
        << "ru"
        << "127.0.0.1" << nobody
        << QStringLiteral("Connection refused (ошибка %1) в connect").arg(ECONNREFUSED);
    QTest::newRow("ru port not a number")
        << "ru"
        << "127.0.0.1"
        << "abc" << QStringLiteral("«abc» — недопустимое целое число");
    QTest::newRow("ru port 0") << "ru"
                               << "127.0.0.1"
                               << "0"
                               << QStringLiteral("«0» — не порт для подключения: порт — это число "
                                                 "от 1 до 65535");
    QTest::newRow("ru empty host")
        << "ru"
        << ""
        << "110" << QStringLiteral("Не задан адрес для подключения: поле хоста пусто");
    QTest::newRow("ru host with percent signs")
        << "ru" << oddHost << "110"
        << QStringLiteral("Имя хоста «a%2b%1\\x00» не удалось разрешить: недопустимое имя хоста "
                          "(ошибка резолвера %3) в connect")
               .replace(QStringLiteral("%3"), QString::number(EAI_NONAME));
    QTest::newRow("en nobody listens")
        << "en"
        << "127.0.0.1" << nobody
        << QStringLiteral("Connection refused (error %1) in connect").arg(ECONNREFUSED);
    QTest::newRow("en port not a number") << "en"
                                          << "127.0.0.1"
                                          << "abc"
                                          << "'abc' is not a valid integer value";
    QTest::newRow("en host with percent signs")
        << "en" << oddHost << "110"
        << QStringLiteral("The host name \"a%2b%1\\x00\" could not be resolved: not a valid host "
                          "name (resolver error %3) in connect")
               .replace(QStringLiteral("%3"), QString::number(EAI_NONAME));
}

void tst_TForm1::refusedConnectInEachLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, error);

    const auto translator = speak(language);
    QVERIFY(translator);
    FormFixture fixture;
    fixture.form->Edit1->setText(host);
    fixture.form->Edit2->setText(port);
    QVERIFY(fixture.click(fixture.form->Button1));
    QCOMPARE(fixture.errors, QStringList{error});
    QVERIFY(!fixture.form->connectionActive());
}

void tst_TForm1::closingTheWindowSendsNothing()
{
    ScriptedPop3Server server;
    greetAndLogIn(server).stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    fixture.aimAt(server);
    fixture.form->show();
    QVERIFY(fixture.click(fixture.form->Button1));

    fixture.form->close();
    fixture.form.reset();

    QVERIFY(server.waitClientClosed(ServerWaitMs));
    QCOMPARE(server.received(), QByteArray("user alice@example.com\r\npass s3cr3t\r\n"));
}

void tst_TForm1::loginMethodBox()
{
    TForm1 form;
    QCOMPARE(form.cbAuth->count(), LoginMethods::names().size());
    QCOMPARE(LoginMethod(form.cbAuth->currentData().toInt()), LoginMethod::User);
    for (const LoginMethod method : {LoginMethod::XOAuth2, LoginMethod::OAuthBearer}) {
        form.cbAuth->setMethod(method);
        QCOMPARE(form.Label4->text(), QStringLiteral("Token:"));
        QCOMPARE(form.Edit4->accessibleName(), QStringLiteral("Access token"));
    }
    form.cbAuth->setCurrentIndex(form.cbAuth->findData(int(LoginMethod::CramMd5)));
    QCOMPARE(form.Label4->text(), QStringLiteral("Password:"));

    const CommandLineOptions::Parsed parsed =
        CommandLineOptions::parse({QStringLiteral("mailsonde"), QStringLiteral("--auth=auto")});
    form.setConnectionFields(parsed.fields);
    QCOMPARE(LoginMethod(form.cbAuth->currentData().toInt()), LoginMethod::Auto);
}

// The secret of a SASL login, typed or sent by the window, and its base64 forms are in no row of
// the transcript, no saved file and not in the command history.
void tst_TForm1::loginSecretsStayHidden()
{
    const QByteArray initial = QByteArray("\0alice@example.com\0s3cr3t", 25).toBase64();
    const QByteArray typed = QByteArray("\0bob\0s3cr3t", 12).toBase64();
    ScriptedPop3Server server;
    server.send("+OK ready\r\n")
        .readLine()
        .send("+OK logged in\r\n")
        .readLine()
        .send("+OK 0 0\r\n")
        .readLine()
        .send("-ERR [IN-USE] already logged in\r\n")
        .readLine()
        .send("+OK\r\nSASL PLAIN\r\n.\r\n");
    server.stall(ServerWaitMs);
    server.start();
    FormFixture fixture;
    fixture.aimAt(server);
    fixture.form->cbAuth->setMethod(LoginMethod::Plain);
    QVERIFY(fixture.click(fixture.form->Button1));
    for (const QString& command :
         {QStringLiteral("STAT"), QStringLiteral("AUTH PLAIN ") + QString::fromLatin1(typed)}) {
        fixture.form->edCmd->setText(command);
        QVERIFY(fixture.click(fixture.form->btnCmd));
    }
    QVERIFY(fixture.click(fixture.form->btnCapa));

    const QStringList rows = fixture.transcript();
    QCOMPARE(rows.value(1), QStringLiteral("Cli :AUTH PLAIN ") + QString(initial.size(), u'*'));
    QVERIFY(rows.contains(QStringLiteral("Cli: AUTH PLAIN ") + QString(typed.size(), u'*')));
    QVERIFY(rows.contains(QStringLiteral("[IN-USE]: the mailbox is in use by another session, "
                                         "which holds its lock")));
    QVERIFY(rows.contains(QStringLiteral("Cli: CAPA")));
    QVERIFY(rows.contains(QStringLiteral("SASL PLAIN")));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("transcript.txt"));
    QString error;
    QVERIFY2(fixture.form->Memo1->saveTo(path, &error), qPrintable(error));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray savedBytes = saved.readAll();
    const QByteArray shown = fixture.form->Memo1->plainText().toUtf8();
    for (const QByteArray& secret :
         {QByteArray("s3cr3t"), QByteArray("s3cr3t").toBase64(), initial, typed}) {
        QVERIFY2(!shown.contains(secret), secret.constData());
        QVERIFY2(!savedBytes.contains(secret), secret.constData());
    }

    fixture.form->edCmd->clear();
    QTest::keyClick(fixture.form->edCmd, Qt::Key_Up);
    QCOMPARE(fixture.form->edCmd->text(), QStringLiteral("STAT"));
    QTest::keyClick(fixture.form->edCmd, Qt::Key_Up);
    QCOMPARE(fixture.form->edCmd->text(), QStringLiteral("STAT"));
}

QTEST_MAIN(tst_TForm1)
#include "tst_TForm1.moc"
