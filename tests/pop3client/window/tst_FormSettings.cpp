// Mailsonde's remembered settings: a first start shows the initial values, the boxes are written
// when the window closes and read back at the next start, the password, the token and "Accept any
// certificate" never reach the file, the command line's values are not saved, and unusable values
// keep the initial ones. Also Enter on each of the window's buttons. The settings folder is a
// temporary one of the test's own.

#include "CommandLineOptions.h"
#include "FormSettings.h"
#include "LoginMethodBox.h"
#include "ScriptedPop3Server.h"
#include "TForm1.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int ServerWaitMs = 5000;
const QPoint kInitialPosition(281, 15);

QString settingsFileName()
{
    return FormSettings(CommandLineOptions::ConnectionFields()).fileName();
}

QByteArray fileText()
{
    QFile file(settingsFileName());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

TlsMode tlsOf(const TForm1& form)
{
    return TlsMode(form.cbTls->currentData().toInt());
}

void chooseTls(TForm1& form, TlsMode mode)
{
    form.cbTls->setCurrentIndex(form.cbTls->findData(int(mode)));
}

// One start of the program: the settings read, the command line's boxes filled over them as the
// program fills them, then User acting on the window, and the window closed.
void run(const std::function<void(TForm1&)>& User,
         const CommandLineOptions::ConnectionFields& Given = {})
{
    TForm1 form;
    FormSettings settings(Given);
    settings.apply(form);
    settings.saveOnClose(&form);
    form.setConnectionFields(Given);
    form.show();
    User(form);
    form.close();
}

bool focus(QWidget* w)
{
    w->activateWindow();
    w->setFocus(Qt::TabFocusReason);
    return QTest::qWaitFor([w] { return w->hasFocus(); }, ServerWaitMs);
}

} // namespace

class tst_FormSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstStartShowsTheInitialValues();
    void writtenAndReadBack();
    void secretsAndUnsafeChoicesAreNeverSaved();
    void commandLineValuesAreNotSaved();
    void valueChangedAfterTheCommandLineIsSaved();
    void unusableValuesFallBack_data();
    void unusableValuesFallBack();
    void positionOffEveryScreenFallsBack();
    void garbageFileFallsBack();
    void unwritableFileToldOnce();
    void noSettingsOption();
    void batchModeLeavesTheSettingsAlone();
    void enterPressesEachButton_data();
    void enterPressesEachButton();
    void enterInTheCommandBoxSendsTheCommand();
};

void tst_FormSettings::init()
{
    QFile::remove(settingsFileName());
}

void tst_FormSettings::firstStartShowsTheInitialValues()
{
    TForm1 initial;
    TForm1 form;
    FormSettings settings{CommandLineOptions::ConnectionFields()};
    settings.apply(form);
    QCOMPARE(form.Edit1->text(), initial.Edit1->text());
    QCOMPARE(form.Edit2->text(), QStringLiteral("8080"));
    QCOMPARE(form.Edit3->text(), initial.Edit3->text());
    QCOMPARE(form.Edit4->text(), initial.Edit4->text());
    QCOMPARE(tlsOf(form), TlsMode::None);
    QCOMPARE(form.cbAuth->method(), LoginMethod::User);
    QVERIFY(!form.chkAcceptAnyCertificate->isChecked());
    QCOMPARE(form.pos(), kInitialPosition);
    QVERIFY(!QFile::exists(settings.fileName()));
}

void tst_FormSettings::writtenAndReadBack()
{
    run([](TForm1& form) {
        form.Edit1->setText(QStringLiteral("pop.settings.test"));
        form.Edit2->setText(QStringLiteral("pop3s"));
        chooseTls(form, TlsMode::Implicit);
        form.cbAuth->setMethod(LoginMethod::ScramSha256);
        form.Edit3->setText(QStringLiteral("carol@settings.test"));
        form.move(30, 40);
    });
    QVERIFY2(fileText().contains("pop.settings.test"), fileText().constData());

    TForm1 form;
    FormSettings settings{CommandLineOptions::ConnectionFields()};
    settings.apply(form);
    QCOMPARE(form.Edit1->text(), QStringLiteral("pop.settings.test"));
    QCOMPARE(form.Edit2->text(), QStringLiteral("pop3s"));
    QCOMPARE(tlsOf(form), TlsMode::Implicit);
    QCOMPARE(form.cbAuth->method(), LoginMethod::ScramSha256);
    QCOMPARE(form.Edit3->text(), QStringLiteral("carol@settings.test"));
    QCOMPARE(form.pos(), QPoint(30, 40));
}

void tst_FormSettings::secretsAndUnsafeChoicesAreNeverSaved()
{
    const QString password = QStringLiteral("Pa55-never-in-the-file");
    const QString token = QStringLiteral("ya29.token-never-in-the-file");
    run([&](TForm1& form) {
        form.Edit4->setText(password);
        form.chkAcceptAnyCertificate->setChecked(true);
    });
    run([&](TForm1& form) {
        form.cbAuth->setMethod(LoginMethod::XOAuth2);
        form.Edit4->setText(token);
        form.chkAcceptAnyCertificate->setChecked(true);
    });
    const QByteArray text = fileText();
    QVERIFY2(text.contains("xoauth2"), text.constData());
    QVERIFY2(!text.contains(password.toUtf8()), text.constData());
    QVERIFY2(!text.contains(token.toUtf8()), text.constData());
    QVERIFY2(!text.contains("never"), text.constData());
    QVERIFY2(!text.toLower().contains("certificate"), text.constData());
    QVERIFY2(!text.toLower().contains("accept"), text.constData());

    TForm1 form;
    FormSettings settings{CommandLineOptions::ConnectionFields()};
    settings.apply(form);
    QCOMPARE(form.Edit4->text(), TForm1().Edit4->text());
    QVERIFY(!form.chkAcceptAnyCertificate->isChecked());
}

void tst_FormSettings::commandLineValuesAreNotSaved()
{
    run([](TForm1& form) {
        form.Edit1->setText(QStringLiteral("saved.settings.test"));
        form.Edit2->setText(QStringLiteral("1110"));
        form.Edit3->setText(QStringLiteral("saved-login"));
        chooseTls(form, TlsMode::StartTls);
        form.cbAuth->setMethod(LoginMethod::Apop);
    });
    CommandLineOptions::ConnectionFields given;
    given.host = QStringLiteral("given.settings.test");
    given.port = QStringLiteral("2220");
    given.login = QStringLiteral("given-login");
    given.tls = TlsMode::Implicit;
    given.method = LoginMethod::Plain;
    run([](TForm1& form) { QCOMPARE(form.Edit1->text(), QStringLiteral("given.settings.test")); },
        given);
    const QByteArray text = fileText();
    for (const char* saved : {"saved.settings.test", "1110", "saved-login", "stls", "apop"})
        QVERIFY2(text.contains(saved), text.constData());
    for (const char* notSaved : {"given", "2220", "implicit", "plain"})
        QVERIFY2(!text.contains(notSaved), text.constData());
}

void tst_FormSettings::valueChangedAfterTheCommandLineIsSaved()
{
    CommandLineOptions::ConnectionFields given;
    given.host = QStringLiteral("given.settings.test");
    run([](TForm1& form) { form.Edit1->setText(QStringLiteral("typed.settings.test")); }, given);
    QVERIFY2(fileText().contains("Host=typed.settings.test"), fileText().constData());
}

void tst_FormSettings::unusableValuesFallBack_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addRow("host with a blank") << "Connection/Host" << QVariant(QStringLiteral("a b"));
    QTest::addRow("empty host") << "Connection/Host" << QVariant(QString());
    QTest::addRow("host with a line break")
        << "Connection/Host" << QVariant(QStringLiteral("mail\r\nQUIT"));
    QTest::addRow("port abc") << "Connection/Port" << QVariant(QStringLiteral("abc"));
    QTest::addRow("port 0") << "Connection/Port" << QVariant(QStringLiteral("0"));
    QTest::addRow("port 99999") << "Connection/Port" << QVariant(QStringLiteral("99999"));
    QTest::addRow("unknown TLS") << "Connection/Tls" << QVariant(QStringLiteral("ssl3"));
    QTest::addRow("unknown method")
        << "Connection/LoginMethod" << QVariant(QStringLiteral("rot13"));
    QTest::addRow("login with a line break")
        << "Connection/Login" << QVariant(QStringLiteral("bob\r\nDELE 1"));
    QTest::addRow("position as text") << "Window/Position" << QVariant(QStringLiteral("left"));
}

void tst_FormSettings::unusableValuesFallBack()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    {
        // A good value beside the bad one is still taken.
        QSettings file(settingsFileName(), QSettings::NativeFormat);
        file.setValue(QStringLiteral("Connection/LoginMethod"), QStringLiteral("apop"));
        file.setValue(key, value);
    }
    TForm1 initial;
    TForm1 form;
    FormSettings settings{CommandLineOptions::ConnectionFields()};
    settings.apply(form);
    QCOMPARE(form.cbAuth->method(),
             key == u"Connection/LoginMethod" ? LoginMethod::User : LoginMethod::Apop);
    QCOMPARE(form.Edit1->text(), initial.Edit1->text());
    QCOMPARE(form.Edit2->text(), initial.Edit2->text());
    QCOMPARE(form.Edit3->text(), initial.Edit3->text());
    QCOMPARE(tlsOf(form), TlsMode::None);
    QCOMPARE(form.pos(), kInitialPosition);
}

void tst_FormSettings::positionOffEveryScreenFallsBack()
{
    // The offscreen platform has one screen of 800 x 800 at the origin.
    for (const QPoint position : {QPoint(4000, 10), QPoint(-4000, 10), QPoint(10, 5000)}) {
        {
            QSettings file(settingsFileName(), QSettings::NativeFormat);
            file.setValue(QStringLiteral("Window/Position"), position);
        }
        TForm1 form;
        FormSettings settings{CommandLineOptions::ConnectionFields()};
        settings.apply(form);
        QCOMPARE(form.pos(), kInitialPosition);
    }
}

void tst_FormSettings::garbageFileFallsBack()
{
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 7919 + 13) % 256));
    garbage.append("\n[Connection]\nHost=\n=\n[[[\nPort=@Point(1 2)\nTls=@Size(x)\n");
    {
        QFile file(settingsFileName());
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    TForm1 initial;
    TForm1 form;
    FormSettings settings{CommandLineOptions::ConnectionFields()};
    settings.apply(form);
    QCOMPARE(form.Edit1->text(), initial.Edit1->text());
    QCOMPARE(form.Edit2->text(), initial.Edit2->text());
    QCOMPARE(form.Edit3->text(), initial.Edit3->text());
    QCOMPARE(tlsOf(form), TlsMode::None);
    QCOMPARE(form.cbAuth->method(), LoginMethod::User);
    QCOMPARE(form.pos(), kInitialPosition);

    // Saving mends the file: what is written is read back whole at the next start.
    form.Edit1->setText(QStringLiteral("mended.settings.test"));
    QVERIFY(settings.save(form));
    TForm1 next;
    FormSettings(CommandLineOptions::ConnectionFields()).apply(next);
    QCOMPARE(next.Edit1->text(), QStringLiteral("mended.settings.test"));
}

void tst_FormSettings::unwritableFileToldOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A plain file where the settings folder should be: no folder can be made in it.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString told = dir.filePath(QStringLiteral("stderr"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocker);
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int redirected = ::open(told.toLocal8Bit().constData(), O_WRONLY | O_CREAT, 0600);
    ::dup2(redirected, 2);
    bool first = true;
    bool second = true;
    {
        TForm1 form;
        FormSettings settings{CommandLineOptions::ConnectionFields()};
        settings.apply(form);
        first = settings.save(form);
        second = settings.save(form);
    }
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(redirected);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       qEnvironmentVariable("XDG_CONFIG_HOME"));
    QVERIFY(!first);
    QVERIFY(!second);
    QFile text(told);
    QVERIFY(text.open(QIODevice::ReadOnly));
    const QByteArray lines = text.readAll();
    QCOMPARE(lines.count("mailsonde: the settings cannot be saved to "), 1);
}

void tst_FormSettings::noSettingsOption()
{
    const auto parsed =
        CommandLineOptions::parse({QStringLiteral("mailsonde"), QStringLiteral("--no-settings")});
    QCOMPARE(parsed.error, QString());
    QVERIFY(parsed.noSettings);
    QVERIFY(!CommandLineOptions::parse({QStringLiteral("mailsonde")}).noSettings);
    QVERIFY(!CommandLineOptions::parse(
                 {QStringLiteral("mailsonde"), QStringLiteral("--no-settings=yes")})
                 .error.isEmpty());
    QVERIFY(CommandLineOptions::helpText().contains(QStringLiteral("--no-settings")));
}

void tst_FormSettings::batchModeLeavesTheSettingsAlone()
{
    ScriptedPop3Server server;
    server.send("+OK ready\r\n").readLine().send("+OK\r\n").readLine().send("+OK in\r\n");
    server.readLine().send("+OK bye\r\n").close();
    server.start();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("config"));
    const QString file = config + QStringLiteral("/mailsonde/mailsonde.conf");
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(QStringLiteral("Connection/Login"), QStringLiteral("remembered"));
    }
    QFile before(file);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray text = before.readAll();
    const QString script = dir.filePath(QStringLiteral("script"));
    const QString secret = dir.filePath(QStringLiteral("secret"));
    for (const QString& name : {script, secret}) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write(name == secret ? "s3cr3t\n" : "");
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(MAILSONDE_PROGRAM),
                  {QStringLiteral("--batch"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                   QStringLiteral("--port"), QString::number(server.port()),
                   QStringLiteral("--login"), QStringLiteral("given"), QStringLiteral("--script"),
                   script, QStringLiteral("--password-file"), secret});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    // The login given on the command line, not the remembered one, and the file as it was.
    QCOMPARE(server.linesRead().value(0), QByteArray("user given"));
    QFile after(file);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), text);
    QCOMPARE(QDir(config).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{QStringLiteral("mailsonde")});
}

void tst_FormSettings::enterPressesEachButton_data()
{
    QTest::addColumn<QString>("button");
    // The line the server reads once the button is pressed; empty: none.
    QTest::addColumn<QByteArray>("line");
    QTest::addRow("Connect") << "Button1" << QByteArray();
    QTest::addRow("CAPA") << "btnCapa" << QByteArray("CAPA");
    QTest::addRow("send the command") << "btnCmd" << QByteArray("NOOP");
    QTest::addRow("Disconnect") << "btnDisconnect" << QByteArray("QUIT");
    QTest::addRow("Stop") << "btnStop" << QByteArray("NOOP");
}

void tst_FormSettings::enterPressesEachButton()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, line);
    ScriptedPop3Server server;
    server.send("+OK ready\r\n").readLine().holdUntilReleased();
    server.start();
    TForm1 form;
    form.setErrorDisplay([](const QString&) {});
    ReplyBounds bounds;
    // Long enough that only Stop ends the wait in the Stop row.
    bounds.replyTimeoutMs = 60000;
    form.setReplyBounds(bounds);
    form.Edit1->setText(QStringLiteral("127.0.0.1"));
    form.Edit2->setText(QString::number(server.port()));
    form.chkLogIn->setChecked(false);
    form.edCmd->setText(QStringLiteral("NOOP"));
    form.show();
    const auto idle = [&form] { return QTest::qWaitFor([&] { return !form.busy(); }, 5000); };

    if (button != u"Button1") {
        form.Button1->click();
        QVERIFY(idle());
        QVERIFY(form.connectionActive());
    }
    if (button == u"btnStop") {
        form.btnCmd->click();
        QTRY_COMPARE_WITH_TIMEOUT(server.linesRead().value(0), line, ServerWaitMs);
        QVERIFY(form.busy());
    }
    auto* pressed = form.findChild<QPushButton*>(button);
    QVERIFY(pressed);
    QVERIFY(pressed->isEnabled());
    QVERIFY(focus(pressed));
    QTest::keyClick(pressed, Qt::Key_Return);
    if (button == u"Button1") {
        QVERIFY(server.waitAccepted(1, ServerWaitMs));
        QVERIFY(idle());
        QVERIFY(form.connectionActive());
    } else if (button == u"btnStop") {
        QVERIFY(idle());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(server.linesRead().value(0), line, ServerWaitMs);
    }
    server.release();
}

void tst_FormSettings::enterInTheCommandBoxSendsTheCommand()
{
    ScriptedPop3Server server;
    server.send("+OK ready\r\n").readLine().send("+OK\r\n").stall(ServerWaitMs);
    server.start();
    TForm1 form;
    form.setErrorDisplay([](const QString&) {});
    form.Edit1->setText(QStringLiteral("127.0.0.1"));
    form.Edit2->setText(QString::number(server.port()));
    form.chkLogIn->setChecked(false);
    form.show();
    form.Button1->click();
    QVERIFY(QTest::qWaitFor([&] { return !form.busy(); }, ServerWaitMs));
    form.edCmd->setText(QStringLiteral("STAT"));
    QVERIFY(focus(form.edCmd));
    QTest::keyClick(form.edCmd, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(server.linesRead().value(0), QByteArray("STAT"), ServerWaitMs);
    // Exactly once: the box's own Enter, not also a second press by the filter.
    QVERIFY(QTest::qWaitFor([&] { return !form.busy(); }, ServerWaitMs));
    QCOMPARE(server.linesRead().size(), 1);
}

// The settings folder is made before the application object, so that nothing in the process
// ever finds the user's own.
int main(int argc, char* argv[])
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
    QApplication application(argc, argv);
    tst_FormSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_FormSettings.moc"
