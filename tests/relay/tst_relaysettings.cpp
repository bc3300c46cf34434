// Trafficlens's remembered settings: a first start shows the initial values, what the user chose
// is written when a window closes and read back at the next start, the command line's values are
// not saved, and a file with unusable values keeps the initial value for each of them. Also Enter
// on each of the windows' buttons. The settings folder is a temporary one of the test's own.

#include "RelayFixture.h"

#include "CommandLine.h"
#include "FindBar.h"
#include "ProgramObjects.h"
#include "RelaySettings.h"
#include "TLog.h"
#include "TMain.h"
#include "TestAuthority.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <optional>

namespace {

const QPoint kMainInitialPosition(389, 186);
const QPoint kLogInitialPosition(573, 167);
const QSize kLogInitialSize(518, 606);

QString checkedEncoding()
{
    for (const QAction* item : Log->Encoding1->actions()) {
        if (item->isChecked())
            return item->text();
    }
    return QString();
}

QAction* encodingItem(const QString& name)
{
    for (QAction* item : Log->Encoding1->actions()) {
        if (item->text() == name)
            return item;
    }
    return nullptr;
}

// One start of the program with its windows: the settings read, the command line applied over
// them as the program applies it, then User acting on the windows, and the main window closed.
void run(const std::function<void()>& User, const CommandLineOptions& Given = {})
{
    RelayFixture fixture;
    RelaySettings settings(Given);
    settings.Apply(*Main, *Log);
    settings.SaveOnClose(Main, Log);
    if (!Given.listenPort.isEmpty())
        Main->LocalPoort->setText(Given.listenPort);
    if (!Given.remoteHost.isEmpty()) {
        Main->RemoteAddr->setText(Given.remoteHost);
        Main->RemotePort->setText(Given.remotePort);
    }
    if (Given.hex && !Log->Debugstring1->isChecked())
        Log->Debugstring1Click();
    User();
    Main->close();
}

QByteArray fileText()
{
    QFile file(RelaySettings(CommandLineOptions()).FileName());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool focus(QWidget* w)
{
    w->activateWindow();
    w->setFocus(Qt::TabFocusReason);
    return QTest::qWaitFor([w] { return w->hasFocus(); }, 5000);
}

} // namespace

class TestRelaySettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstStartShowsTheInitialValues();
    void writtenAndReadBack();
    void closingTheLogWindowSaves();
    void commandLineValuesAreNotSaved();
    void valueChangedAfterTheCommandLineIsSaved();
    void unusableValuesFallBack_data();
    void unusableValuesFallBack();
    void positionOffEveryScreenFallsBack_data();
    void positionOffEveryScreenFallsBack();
    void tlsModesWrittenAndReadBack_data();
    void tlsModesWrittenAndReadBack();
    void unsafeTlsChoicesAreNeverSaved();
    void commandLineTlsModesAreNotSaved();
    void unusableTlsModesKeepTheCurrentOnes();
    void noSettingsOption();
    void enterPressesEachButton_data();
    void enterPressesEachButton();
    void enterInTheFindBoxStillFinds();
};

void TestRelaySettings::init()
{
    QFile::remove(RelaySettings(CommandLineOptions()).FileName());
}

void TestRelaySettings::firstStartShowsTheInitialValues()
{
    RelayFixture fixture;
    RelaySettings settings{CommandLineOptions()};
    settings.Apply(*Main, *Log);
    QCOMPARE(Main->LocalPoort->text(), QStringLiteral("8080"));
    QCOMPARE(Main->RemoteAddr->text(), QStringLiteral(TRAFFICLENS_DEFAULT_REMOTE_ADDR));
    QCOMPARE(Main->RemotePort->text(), QStringLiteral("8080"));
    QVERIFY(!Log->Debugstring1->isChecked());
    QVERIFY(!Log->LineMode1->isChecked());
    QVERIFY(!Main->LineMode());
    QVERIFY(!Log->Wordwrap1->isChecked());
    QCOMPARE(checkedEncoding(), QStringLiteral("Windows-1252"));
    QCOMPARE(Main->pos(), kMainInitialPosition);
    QCOMPARE(Log->pos(), kLogInitialPosition);
    QCOMPARE(Log->size(), kLogInitialSize);
    // Reading writes nothing.
    QVERIFY(!QFile::exists(settings.FileName()));
}

void TestRelaySettings::writtenAndReadBack()
{
    run([] {
        Main->LocalPoort->setText(QStringLiteral("9011"));
        Main->RemoteAddr->setText(QStringLiteral("mail.relay.test"));
        Main->RemotePort->setText(QStringLiteral("2525"));
        Log->Debugstring1Click();
        Log->LineMode1Click();
        Log->Wordwrap1Click();
        encodingItem(QStringLiteral("UTF-8"))->trigger();
        Main->move(40, 50);
        Log->resize(400, 300);
        Log->move(120, 90);
    });
    QVERIFY2(fileText().contains("9011"), fileText().constData());

    RelayFixture fixture;
    RelaySettings settings{CommandLineOptions()};
    settings.Apply(*Main, *Log);
    QCOMPARE(Main->LocalPoort->text(), QStringLiteral("9011"));
    QCOMPARE(Main->RemoteAddr->text(), QStringLiteral("mail.relay.test"));
    QCOMPARE(Main->RemotePort->text(), QStringLiteral("2525"));
    QVERIFY(Log->Debugstring1->isChecked());
    QVERIFY(Log->LineMode1->isChecked());
    // The relay itself follows the mode, not only the menu's mark.
    QVERIFY(Main->LineMode());
    QVERIFY(Log->Wordwrap1->isChecked());
    QCOMPARE(checkedEncoding(), QStringLiteral("UTF-8"));
    QCOMPARE(Main->pos(), QPoint(40, 50));
    QCOMPARE(Log->pos(), QPoint(120, 90));
    QCOMPARE(Log->size(), QSize(400, 300));
}

void TestRelaySettings::closingTheLogWindowSaves()
{
    RelayFixture fixture;
    RelaySettings settings{CommandLineOptions()};
    settings.Apply(*Main, *Log);
    settings.SaveOnClose(Main, Log);
    Log->show();
    Main->RemotePort->setText(QStringLiteral("4321"));
    Log->close();
    QVERIFY2(fileText().contains("RemotePort=4321"), fileText().constData());
}

void TestRelaySettings::commandLineValuesAreNotSaved()
{
    run([] {
        Main->LocalPoort->setText(QStringLiteral("9011"));
        Main->RemoteAddr->setText(QStringLiteral("saved.relay.test"));
        Main->RemotePort->setText(QStringLiteral("2525"));
    });
    CommandLineOptions given;
    given.listenPort = QStringLiteral("7007");
    given.remoteHost = QStringLiteral("given.relay.test");
    given.remotePort = QStringLiteral("7008");
    given.hex = true;
    run([] { QCOMPARE(Main->LocalPoort->text(), QStringLiteral("7007")); }, given);
    const QByteArray text = fileText();
    QVERIFY2(text.contains("LocalPort=9011"), text.constData());
    QVERIFY2(text.contains("RemoteAddress=saved.relay.test"), text.constData());
    QVERIFY2(text.contains("RemotePort=2525"), text.constData());
    QVERIFY2(text.contains("Debugstring=false"), text.constData());
    for (const char* given : {"7007", "given.relay.test", "7008"})
        QVERIFY2(!text.contains(given), text.constData());
}

void TestRelaySettings::valueChangedAfterTheCommandLineIsSaved()
{
    CommandLineOptions given;
    given.listenPort = QStringLiteral("7007");
    run([] { Main->LocalPoort->setText(QStringLiteral("7010")); }, given);
    QVERIFY2(fileText().contains("LocalPort=7010"), fileText().constData());
}

void TestRelaySettings::unusableValuesFallBack_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addRow("port abc") << "Main/LocalPort" << QVariant(QStringLiteral("abc"));
    QTest::addRow("port above 65535") << "Main/LocalPort" << QVariant(QStringLiteral("70000"));
    QTest::addRow("port with a line break") << "Main/LocalPort" << QVariant(QStringLiteral("80\n"));
    QTest::addRow("remote port abc") << "Main/RemotePort" << QVariant(QStringLiteral("abc"));
    QTest::addRow("empty remote address") << "Main/RemoteAddress" << QVariant(QString());
    QTest::addRow("remote address too long")
        << "Main/RemoteAddress" << QVariant(QString(5000, u'a'));
    QTest::addRow("Debugstring maybe") << "Log/Debugstring" << QVariant(QStringLiteral("maybe"));
    QTest::addRow("LineMode 7") << "Log/LineMode" << QVariant(QStringLiteral("7"));
    QTest::addRow("unknown encoding") << "Log/Encoding" << QVariant(QStringLiteral("EBCDIC"));
    QTest::addRow("huge size") << "Log/Size" << QVariant(QSize(1000000, 1000000));
    QTest::addRow("negative size") << "Log/Size" << QVariant(QSize(-5, 300));
    QTest::addRow("size as text") << "Log/Size" << QVariant(QStringLiteral("big"));
    QTest::addRow("position as text") << "Log/Position" << QVariant(QStringLiteral("here"));
    QTest::addRow("position far out") << "Main/Position" << QVariant(QPoint(2000000000, 5));
}

void TestRelaySettings::unusableValuesFallBack()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    {
        // A good value beside the bad one is still taken.
        QSettings file(RelaySettings(CommandLineOptions()).FileName(), QSettings::NativeFormat);
        file.setValue(QStringLiteral("Log/WordWrap"), true);
        file.setValue(key, value);
        file.sync();
        QCOMPARE(file.status(), QSettings::NoError);
    }
    RelayFixture fixture;
    RelaySettings settings{CommandLineOptions()};
    settings.Apply(*Main, *Log);
    QVERIFY(Log->Wordwrap1->isChecked());
    QCOMPARE(Main->LocalPoort->text(), QStringLiteral("8080"));
    QCOMPARE(Main->RemoteAddr->text(), QStringLiteral(TRAFFICLENS_DEFAULT_REMOTE_ADDR));
    QCOMPARE(Main->RemotePort->text(), QStringLiteral("8080"));
    QVERIFY(!Log->Debugstring1->isChecked());
    QVERIFY(!Log->LineMode1->isChecked());
    QCOMPARE(checkedEncoding(), QStringLiteral("Windows-1252"));
    QCOMPARE(Main->pos(), kMainInitialPosition);
    QCOMPARE(Log->pos(), kLogInitialPosition);
    QCOMPARE(Log->size(), kLogInitialSize);
}

void TestRelaySettings::positionOffEveryScreenFallsBack_data()
{
    QTest::addColumn<QPoint>("position");
    // The offscreen platform has one screen of 800 x 800 at the origin.
    QTest::addRow("far right") << QPoint(5000, 100);
    QTest::addRow("far left") << QPoint(-5000, 100);
    QTest::addRow("above") << QPoint(100, -3000);
    QTest::addRow("below") << QPoint(100, 3000);
    QTest::addRow("title bar just off the bottom") << QPoint(100, 795);
}

void TestRelaySettings::positionOffEveryScreenFallsBack()
{
    QFETCH(QPoint, position);
    {
        QSettings file(RelaySettings(CommandLineOptions()).FileName(), QSettings::NativeFormat);
        file.setValue(QStringLiteral("Main/Position"), position);
        file.setValue(QStringLiteral("Log/Position"), position);
        file.setValue(QStringLiteral("Log/Size"), QSize(300, 200));
    }
    RelayFixture fixture;
    RelaySettings settings{CommandLineOptions()};
    settings.Apply(*Main, *Log);
    QCOMPARE(Main->pos(), kMainInitialPosition);
    QCOMPARE(Log->pos(), kLogInitialPosition);
    // The size, which is fine, is kept.
    QCOMPARE(Log->size(), QSize(300, 200));
}

void TestRelaySettings::tlsModesWrittenAndReadBack_data()
{
    QTest::addColumn<int>("local");
    QTest::addColumn<int>("remote");
    QTest::addColumn<bool>("follow");
    using L = TlsSettings::Local;
    using R = TlsSettings::Remote;
    QTest::addRow("both off") << int(L::Off) << int(R::Off) << false;
    QTest::addRow("generated, verified") << int(L::Generate) << int(R::Verify) << false;
    QTest::addRow("following STARTTLS") << int(L::Generate) << int(R::Verify) << true;
    QTest::addRow("remote only") << int(L::Off) << int(R::Verify) << false;
}

void TestRelaySettings::tlsModesWrittenAndReadBack()
{
    QFETCH(int, local);
    QFETCH(int, remote);
    QFETCH(bool, follow);
    TlsSettings choice;
    choice.local = TlsSettings::Local(local);
    choice.remote = TlsSettings::Remote(remote);
    choice.upgrade = follow;
    run([&] { Main->SetTlsSettings(choice); });
    QVERIFY2(fileText().contains("[Tls]"), fileText().constData());

    RelayFixture fixture;
    RelaySettings settings{CommandLineOptions()};
    settings.Apply(*Main, *Log);
    settings.ApplyTls(*Main);
    QCOMPARE(Main->TlsChoice(), choice);
}

void TestRelaySettings::unsafeTlsChoicesAreNeverSaved()
{
    TestAuthority files;
    QVERIFY(files.make());
    TlsSettings safe;
    safe.local = TlsSettings::Local::Generate;
    safe.remote = TlsSettings::Remote::Verify;
    run([&] { Main->SetTlsSettings(safe); });
    // The user's own certificate and key, any certificate accepted with a client certificate of
    // the user's, legacy versions and a key log.
    TlsSettings unsafe;
    unsafe.local = TlsSettings::Local::File;
    unsafe.localCertificateFile = files.leafFile();
    unsafe.remote = TlsSettings::Remote::Any;
    unsafe.remoteCaFile = files.authorityFile();
    unsafe.remoteCertificateFile = files.leafFile();
    unsafe.legacyVersions = true;
    unsafe.upgrade = true;
    unsafe.keyLogFile = files.filePath(QStringLiteral("sessions.keylog"));
    run([&] {
        Main->SetTlsSettings(unsafe);
        QCOMPARE(Main->TlsChoice(), unsafe);
    });
    const QByteArray text = fileText();
    const QByteArray folder = QFileInfo(files.leafFile()).path().toUtf8();
    for (const QByteArray& never :
         {folder, QByteArray("pem"), QByteArray("keylog"), QByteArray("any"), QByteArray("Any"),
          QByteArray("legacy"), QByteArray("Legacy"), QByteArray("file")})
        QVERIFY2(!text.contains(never), text.constData());
    // What was saved before stays, and comes back without the unsafe choices.
    RelayFixture fixture;
    RelaySettings settings{CommandLineOptions()};
    settings.ApplyTls(*Main);
    QCOMPARE(Main->TlsChoice(), safe);
}

void TestRelaySettings::commandLineTlsModesAreNotSaved()
{
    TlsSettings saved;
    saved.remote = TlsSettings::Remote::Verify;
    run([&] { Main->SetTlsSettings(saved); });
    CommandLineOptions given;
    given.tlsModesGiven = true;
    given.tls.local = TlsSettings::Local::Generate;
    run([&] { Main->SetTlsSettings(given.tls); }, given);
    QVERIFY2(fileText().contains("Local=off"), fileText().constData());
    QVERIFY2(fileText().contains("Remote=verify"), fileText().constData());
    // Chosen in the menu after the command line, the modes are the user's and are kept.
    TlsSettings chosen = given.tls;
    chosen.remote = TlsSettings::Remote::Verify;
    run(
        [&] {
            Main->SetTlsSettings(given.tls);
            Main->SetTlsSettings(chosen);
        },
        given);
    QVERIFY2(fileText().contains("Local=generate"), fileText().constData());
}

void TestRelaySettings::unusableTlsModesKeepTheCurrentOnes()
{
    {
        QSettings file(RelaySettings(CommandLineOptions()).FileName(), QSettings::NativeFormat);
        file.setValue(QStringLiteral("Tls/Local"), QStringLiteral("file"));
        file.setValue(QStringLiteral("Tls/Remote"), QStringLiteral("any"));
        file.setValue(QStringLiteral("Tls/FollowStartTls"), QStringLiteral("yes"));
    }
    TlsSettings current;
    current.remote = TlsSettings::Remote::Verify;
    RelaySettings settings{CommandLineOptions()};
    QCOMPARE(settings.RememberedTls(current), current);
    // Following STARTTLS alone, without both sides on, is not taken either.
    {
        QSettings file(RelaySettings(CommandLineOptions()).FileName(), QSettings::NativeFormat);
        file.setValue(QStringLiteral("Tls/FollowStartTls"), true);
    }
    QVERIFY(!RelaySettings(CommandLineOptions()).RememberedTls(current).upgrade);
}

void TestRelaySettings::noSettingsOption()
{
    const CommandLineResult parsed =
        ParseCommandLine({QStringLiteral("trafficlens"), QStringLiteral("--no-settings")});
    QCOMPARE(parsed.action, CommandLineResult::Run);
    QVERIFY(parsed.options.noSettings);
    QVERIFY(!ParseCommandLine({QStringLiteral("trafficlens")}).options.noSettings);
    QVERIFY(HelpText().contains(QStringLiteral("--no-settings")));
}

void TestRelaySettings::enterPressesEachButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addRow("Listen") << "Listen";
    QTest::addRow("Cancel") << "Cancel";
    QTest::addRow("LogShow") << "LogShow";
    QTest::addRow("LogShow again") << "LogShow again";
    QTest::addRow("find bar Next") << "Next";
    QTest::addRow("find bar Previous") << "Previous";
}

void TestRelaySettings::enterPressesEachButton()
{
    QFETCH(QString, button);
    RelayFixture fixture;
    if (button == u"Listen" || button == u"Cancel") {
        Main->LocalPoort->setText(QString::number(freePort()));
        if (button == u"Cancel") {
            Main->ListenBtn->click();
            QCOMPARE(Main->ListenTag(), 1);
        }
        QVERIFY(focus(Main->ListenBtn));
        QTest::keyClick(Main->ListenBtn, Qt::Key_Return);
        QCOMPARE(Main->ListenTag(), button == u"Listen" ? 1 : 0);
        if (Main->ListenTag() == 1)
            Main->ListenBtn->click();
        return;
    }
    if (button.startsWith(u"LogShow")) {
        const bool again = button.endsWith(u"again");
        if (again)
            Log->show();
        QVERIFY(focus(Main->Button1));
        QTest::keyClick(Main->Button1, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(Log->isVisible(), !again);
        return;
    }
    Log->Find1Click();
    Log->FindBar1->textEdit()->setText(QStringLiteral("nothing like this"));
    QPushButton* pressed = nullptr;
    for (QPushButton* candidate : Log->FindBar1->findChildren<QPushButton*>()) {
        if (candidate->text().remove(u'&') == button)
            pressed = candidate;
    }
    QVERIFY(pressed);
    QVERIFY(focus(pressed));
    QSignalSpy ended(Log->FindBar1, &FindBar::searchEnded);
    QTest::keyClick(pressed, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
    QCOMPARE(Log->FindBar1->status(), QStringLiteral("Not found"));
}

void TestRelaySettings::enterInTheFindBoxStillFinds()
{
    RelayFixture fixture;
    Log->Find1Click();
    QLineEdit* box = Log->FindBar1->textEdit();
    box->setText(QStringLiteral("nothing like this"));
    QVERIFY(focus(box));
    QSignalSpy ended(Log->FindBar1, &FindBar::searchEnded);
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
    QCOMPARE(Log->FindBar1->status(), QStringLiteral("Not found"));
    // Enter in the main window's boxes presses nothing, as before.
    QVERIFY(focus(Main->LocalPoort));
    QTest::keyClick(Main->LocalPoort, Qt::Key_Return);
    QCOMPARE(Main->ListenTag(), 0);
}

// The settings and data folders are made before the application object, so that nothing in the
// process ever finds the user's own.
int main(int argc, char* argv[])
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
    // The local authority that generated certificates need is made in a folder of its own too.
    qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toLocal8Bit());
    QApplication application(argc, argv);
    TestRelaySettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_relaysettings.moc"
