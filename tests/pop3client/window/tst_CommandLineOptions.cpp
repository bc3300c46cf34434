#include "CommandLineOptions.h"

#include <QRegularExpression>
#include <QTest>

class tst_CommandLineOptions : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void connectionFields_data();
    void connectionFields();
    void loginMethod_data();
    void loginMethod();
    void neverAPassword_data();
    void neverAPassword();
    void helpNamesEveryOption();
    void batchSettings();
    void batchMistakes_data();
    void batchMistakes();
};

void tst_CommandLineOptions::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<qint64>("totalMs");
    QTest::addColumn<qint64>("limitBytes");
    QTest::addColumn<bool>("failed");

    const ReplyBounds d;
    QTest::newRow("defaults") << QStringList{} << 60000 << qint64(300000) << (qint64(1) << 30)
                              << false;
    QTest::newRow("seconds by default") << QStringList{"--reply-timeout", "5"} << 5000
                                        << d.replyTotalMs << d.replyLimitBytes << false;
    QTest::newRow("units and the = form")
        << QStringList{"--reply-timeout=250ms", "--reply-total", "2m", "--reply-limit=512M"} << 250
        << qint64(120000) << (qint64(512) << 20) << false;
    QTest::newRow("KiB") << QStringList{"--reply-limit", "64KiB"} << d.replyTimeoutMs
                         << d.replyTotalMs << qint64(65536) << false;
    QTest::newRow("zero") << QStringList{"--reply-timeout", "0"} << 0 << qint64(0) << qint64(0)
                          << true;
    QTest::newRow("unknown unit") << QStringList{"--reply-total", "5h"} << 0 << qint64(0)
                                  << qint64(0) << true;
    QTest::newRow("time beyond an int of milliseconds")
        << QStringList{"--reply-timeout", "999999999m"} << 0 << qint64(0) << qint64(0) << true;
    QTest::newRow("size that overflows")
        << QStringList{"--reply-limit", "999999999999999G"} << 0 << qint64(0) << qint64(0) << true;
    QTest::newRow("value missing")
        << QStringList{"--reply-limit"} << 0 << qint64(0) << qint64(0) << true;
    QTest::newRow("unknown option")
        << QStringList{"--verbose"} << 0 << qint64(0) << qint64(0) << true;
}

void tst_CommandLineOptions::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, timeoutMs);
    QFETCH(qint64, totalMs);
    QFETCH(qint64, limitBytes);
    QFETCH(bool, failed);

    const CommandLineOptions::Parsed parsed =
        CommandLineOptions::parse(QStringList{QStringLiteral("mailsonde")} + arguments);
    QCOMPARE(!parsed.error.isEmpty(), failed);
    if (failed)
        return;
    QCOMPARE(parsed.bounds.replyTimeoutMs, timeoutMs);
    QCOMPARE(parsed.bounds.replyTotalMs, totalMs);
    QCOMPARE(parsed.bounds.replyLimitBytes, limitBytes);
}

void tst_CommandLineOptions::connectionFields_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("login");
    QTest::addColumn<int>("tls");
    QTest::addColumn<bool>("failed");

    // An empty expectation means that the option leaves its box alone; tls -1 likewise.
    QTest::newRow("none given") << QStringList{} << ""
                                << ""
                                << "" << -1 << false;
    QTest::newRow("all four") << QStringList{"--host", "mail.example.com", "--port",
                                             "995",    "--login",          "bob",
                                             "--tls",  "implicit"}
                              << "mail.example.com"
                              << "995"
                              << "bob" << int(TlsMode::Implicit) << false;
    QTest::newRow("= form, IPv6, service name, STLS")
        << QStringList{"--host=[::1]", "--port=pop3", "--tls=stls"} << "[::1]"
        << "pop3"
        << "" << int(TlsMode::StartTls) << false;
    QTest::newRow("tls none, any case") << QStringList{"--tls", "NONE"} << ""
                                        << ""
                                        << "" << int(TlsMode::None) << false;
    QTest::newRow("port 0") << QStringList{"--port", "0"} << ""
                            << ""
                            << "" << -1 << true;
    QTest::newRow("port too large") << QStringList{"--port", "65536"} << ""
                                    << ""
                                    << "" << -1 << true;
    QTest::newRow("port unknown name") << QStringList{"--port", "imap"} << ""
                                       << ""
                                       << "" << -1 << true;
    QTest::newRow("tls unknown") << QStringList{"--tls", "ssl"} << ""
                                 << ""
                                 << "" << -1 << true;
    QTest::newRow("host empty") << QStringList{"--host", " "} << ""
                                << ""
                                << "" << -1 << true;
    QTest::newRow("host with a blank") << QStringList{"--host", "a b"} << ""
                                       << ""
                                       << "" << -1 << true;
    QTest::newRow("login with a line break") << QStringList{"--login", "bob\r\nDELE 1"} << ""
                                             << ""
                                             << "" << -1 << true;
    QTest::newRow("host value missing") << QStringList{"--host"} << ""
                                        << ""
                                        << "" << -1 << true;
}

void tst_CommandLineOptions::connectionFields()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, login);
    QFETCH(int, tls);
    QFETCH(bool, failed);

    const CommandLineOptions::Parsed parsed =
        CommandLineOptions::parse(QStringList{QStringLiteral("mailsonde")} + arguments);
    QCOMPARE(!parsed.error.isEmpty(), failed);
    if (failed)
        return;
    QCOMPARE(parsed.fields.host.value_or(QString()), host);
    QCOMPARE(parsed.fields.port.value_or(QString()), port);
    QCOMPARE(parsed.fields.login.value_or(QString()), login);
    QCOMPARE(parsed.fields.tls ? int(*parsed.fields.tls) : -1, tls);
}

void tst_CommandLineOptions::loginMethod_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("failed");

    // -1: the option leaves the method box at its initial choice.
    QTest::newRow("not given") << QStringList{} << -1 << false;
    QTest::newRow("user") << QStringList{"--auth", "user"} << int(LoginMethod::User) << false;
    QTest::newRow("apop") << QStringList{"--auth", "apop"} << int(LoginMethod::Apop) << false;
    QTest::newRow("plain") << QStringList{"--auth", "plain"} << int(LoginMethod::Plain) << false;
    QTest::newRow("login") << QStringList{"--auth", "login"} << int(LoginMethod::Login) << false;
    QTest::newRow("cram-md5, = form")
        << QStringList{"--auth=cram-md5"} << int(LoginMethod::CramMd5) << false;
    QTest::newRow("scram-sha-256, upper case")
        << QStringList{"--auth", "SCRAM-SHA-256"} << int(LoginMethod::ScramSha256) << false;
    QTest::newRow("xoauth2") << QStringList{"--auth", "xoauth2"} << int(LoginMethod::XOAuth2)
                             << false;
    QTest::newRow("oauthbearer") << QStringList{"--auth", "oauthbearer"}
                                 << int(LoginMethod::OAuthBearer) << false;
    QTest::newRow("auto") << QStringList{"--auth", "auto"} << int(LoginMethod::Auto) << false;
    QTest::newRow("unknown") << QStringList{"--auth", "ntlm"} << -1 << true;
    QTest::newRow("empty") << QStringList{"--auth="} << -1 << true;
    QTest::newRow("value missing") << QStringList{"--auth"} << -1 << true;
}

void tst_CommandLineOptions::loginMethod()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, method);
    QFETCH(bool, failed);

    const CommandLineOptions::Parsed parsed =
        CommandLineOptions::parse(QStringList{QStringLiteral("mailsonde")} + arguments);
    QCOMPARE(!parsed.error.isEmpty(), failed);
    if (failed) {
        // The error lists the methods there are, so that the user need not look them up.
        if (arguments.size() > 1)
            QVERIFY(parsed.error.contains(QStringLiteral("scram-sha-256")));
        return;
    }
    QCOMPARE(parsed.fields.method ? int(*parsed.fields.method) : -1, method);
    if (parsed.fields.method) {
        const QString name = LoginMethods::name(*parsed.fields.method);
        QCOMPARE(LoginMethods::fromName(name), parsed.fields.method);
    }
}

void tst_CommandLineOptions::neverAPassword_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--password") << QStringList{"--password", "s3cr3t"};
    QTest::newRow("--password=") << QStringList{"--password=s3cr3t"};
    QTest::newRow("--pass") << QStringList{"--pass", "s3cr3t"};
    QTest::newRow("-p") << QStringList{"-p", "s3cr3t"};
}

// A password on the command line is readable by every user of the machine: it is refused, the
// message says where the password goes instead, and it never repeats the value.
void tst_CommandLineOptions::neverAPassword()
{
    QFETCH(QStringList, arguments);
    const CommandLineOptions::Parsed parsed =
        CommandLineOptions::parse(QStringList{QStringLiteral("mailsonde")} + arguments);
    QVERIFY(parsed.error.contains(QStringLiteral("password box")));
    QVERIFY(!parsed.error.contains(QStringLiteral("s3cr3t")));
    // The help offers no option that takes the password itself; --password-file names a file
    // that only its owner may read.
    static const QRegularExpression passwordOption(QStringLiteral("--pass(word|wd)?(?!-file)\\b"));
    QVERIFY(!CommandLineOptions::helpText().contains(passwordOption));
    QVERIFY(CommandLineOptions::helpText().contains(QStringLiteral("--password-file")));
}

void tst_CommandLineOptions::helpNamesEveryOption()
{
    const QString help = CommandLineOptions::helpText();
    for (const char* option : {"--host", "--port", "--login", "--tls", "--auth", "--reply-timeout",
                               "--reply-total", "--reply-limit", "--help", "--version"})
        QVERIFY2(help.contains(QLatin1String(option)), option);
    QVERIFY(CommandLineOptions::versionText().startsWith(QStringLiteral("mailsonde ")));
}

void tst_CommandLineOptions::batchSettings()
{
    const CommandLineOptions::Parsed parsed = CommandLineOptions::parse(
        {QStringLiteral("mailsonde"), QStringLiteral("--batch"), QStringLiteral("--login=bob"),
         QStringLiteral("--tls"), QStringLiteral("implicit"), QStringLiteral("--charset=KOI8-R"),
         QStringLiteral("--times"), QStringLiteral("--script"), QStringLiteral("commands.txt"),
         QStringLiteral("--password-file"), QStringLiteral("secret"), QStringLiteral("--ca-file"),
         QStringLiteral("ca.pem"), QStringLiteral("--accept-any-certificate"),
         QStringLiteral("--reply-timeout=2s")});
    QCOMPARE(parsed.error, QString());
    QVERIFY(parsed.run.batch);
    const BatchSettings settings = CommandLineOptions::batchSettings(parsed);
    QCOMPARE(settings.host, QStringLiteral("localhost"));
    QCOMPARE(settings.port, QStringLiteral("995"));
    QCOMPARE(settings.tls, TlsMode::Implicit);
    QCOMPARE(settings.login, QStringLiteral("bob"));
    QCOMPARE(settings.charset, TextCharset::Koi8R);
    QVERIFY(settings.showTimes);
    QCOMPARE(settings.scriptFile.value_or(QString()), QStringLiteral("commands.txt"));
    QCOMPARE(settings.passwordFile.value_or(QString()), QStringLiteral("secret"));
    QCOMPARE(settings.caFile, QStringLiteral("ca.pem"));
    QVERIFY(settings.acceptAnyCertificate);
    QCOMPARE(settings.bounds.replyTimeoutMs, 2000);

    const CommandLineOptions::Parsed plain =
        CommandLineOptions::parse({QStringLiteral("mailsonde"), QStringLiteral("--batch"),
                                   QStringLiteral("--login=bob"), QStringLiteral("--tls=stls")});
    QCOMPARE(CommandLineOptions::batchSettings(plain).port, QStringLiteral("110"));
    QCOMPARE(CommandLineOptions::batchSettings(plain).charset, TextCharset::Utf8);
    QVERIFY(!CommandLineOptions::batchSettings(plain).showTimes);
}

void tst_CommandLineOptions::batchMistakes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("script without batch")
        << QStringList{"--script", "s.txt"}
        << "--script belongs to --batch; the window has its own boxes";
    QTest::newRow("certificates without batch")
        << QStringList{"--accept-any-certificate"}
        << "--accept-any-certificate belongs to --batch; the window has its own boxes";
    QTest::newRow("batch without a login")
        << QStringList{"--batch"} << "--batch needs --login LOGIN";
    QTest::newRow("a flag with a value")
        << QStringList{"--batch=yes", "--login=bob"} << "The option --batch takes no value";
    QTest::newRow("unknown set")
        << QStringList{"--charset", "cp866"}
        << "'cp866' is not a choice for --charset (utf-8, windows-1251, koi8-r, windows-1252 or "
           "iso-8859-1)";
    QTest::newRow("empty file name")
        << QStringList{"--batch", "--login=bob", "--script="} << "The value of --script is empty";
}

void tst_CommandLineOptions::batchMistakes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const CommandLineOptions::Parsed parsed =
        CommandLineOptions::parse(QStringList{QStringLiteral("mailsonde")} + arguments);
    QCOMPARE(parsed.error, error);
}

QTEST_APPLESS_MAIN(tst_CommandLineOptions)
#include "tst_CommandLineOptions.moc"
