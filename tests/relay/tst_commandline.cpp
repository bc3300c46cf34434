#include "CommandLine.h"
#include "HeadlessRun.h"

#include <QTest>

// The options as the parser reads them, and every kind of bad option with its message.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void options_data();
    void options();
    void badOptions_data();
    void badOptions();
    void faultOptions();
    void information_data();
    void information();
    void helpListsEveryOption();
    void relayThreads_data();
    void relayThreads();
    void runWithoutWindow();
    void displayComesFromEnvironmentOrToolkitOptions();
    void requestsThatNeedNoDisplay_data();
    void requestsThatNeedNoDisplay();
    void tlsOptions_data();
    void tlsOptions();
    void badTlsOptions_data();
    void badTlsOptions();
    void authorityRequests();
};

void TestCommandLine::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected"); // listen, bind, host, port, capture
    QTest::addColumn<QString>("switches");     // s = start, h = hex, l = line mode

    QTest::newRow("none") << QStringList{} << QStringList{"", "", "", "", ""} << "";
    QTest::newRow("all") << QStringList{"--listen",    "8081",      "--bind",    "127.0.0.1",
                                        "--remote",    "mail:110",  "--start",   "--hex",
                                        "--line-mode", "--capture", "run.pcapng"}
                         << QStringList{"8081", "127.0.0.1", "mail", "110", "run.pcapng"} << "shl";
    QTest::newRow("equals signs and a service name")
        << QStringList{"--listen=pop3", "--remote=10.0.0.5:http"}
        << QStringList{"pop3", "", "10.0.0.5", "http", ""} << "";
    QTest::newRow("blanks around values") << QStringList{"--listen", " 8080 ", "--bind", " 0.0.0.0"}
                                          << QStringList{"8080", "0.0.0.0", "", "", ""} << "";
    QTest::newRow("IPv6 remote and bind") << QStringList{"--remote", "[::1]:8080", "--bind", "::"}
                                          << QStringList{"", "::", "::1", "8080", ""} << "";
    QTest::newRow("link-local remote, bind in brackets")
        << QStringList{"--remote", "[fe80::1%lo]:pop3", "--bind", "[::1]"}
        << QStringList{"", "::1", "fe80::1%lo", "pop3", ""} << "";
    QTest::newRow("IPv4-mapped bind is IPv4") << QStringList{"--bind", "::ffff:127.0.0.1"}
                                              << QStringList{"", "127.0.0.1", "", "", ""} << "";
    QTest::newRow("name resolving to either family")
        << QStringList{"--remote", "localhost:25"} << QStringList{"", "", "localhost", "25", ""}
        << "";
}

void TestCommandLine::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    QFETCH(QString, switches);
    const CommandLineResult r = ParseCommandLine(QStringList{"trafficlens"} + arguments);
    QCOMPARE(r.action, CommandLineResult::Run);
    const CommandLineOptions& o = r.options;
    QCOMPARE((QStringList{o.listenPort, o.bindAddress, o.remoteHost, o.remotePort, o.capture}),
             expected);
    QCOMPARE(o.start, switches.contains(u's'));
    QCOMPARE(o.hex, switches.contains(u'h'));
    QCOMPARE(o.lineMode, switches.contains(u'l'));
}

void TestCommandLine::badOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << "Unknown option 'frobnicate'";
    QTest::newRow("missing value") << QStringList{"--listen"} << "Missing value after '--listen'";
    QTest::newRow("empty port") << QStringList{"--listen="} << "--listen needs a port";
    QTest::newRow("port too large") << QStringList{"--listen", "70000"} << "is above 65535";
    QTest::newRow("unknown service")
        << QStringList{"--listen", "no-such-service"} << "neither a port number";
    QTest::newRow("bind to a name") << QStringList{"--bind", "localhost"}
                                    << "\"localhost\" is not a numeric IPv4 or IPv6 address";
    QTest::newRow("bind to an unknown interface")
        << QStringList{"--bind", "fe80::1%no-such-interface"} << "is not a numeric";
    QTest::newRow("remote without port") << QStringList{"--remote", "mail"} << "HOST:PORT";
    QTest::newRow("remote without host") << QStringList{"--remote", ":110"} << "HOST:PORT";
    QTest::newRow("remote with bad port")
        << QStringList{"--remote", "mail:x y"} << "neither a port number";
    QTest::newRow("remote IPv6 without brackets")
        << QStringList{"--remote", "::1:80"} << "an IPv6 address goes in brackets";
    QTest::newRow("remote IPv6 without port") << QStringList{"--remote", "[::1]"} << "HOST:PORT";
    QTest::newRow("remote bracket left open")
        << QStringList{"--remote", "[::1:80"} << "no closing bracket";
    QTest::newRow("remote name in brackets")
        << QStringList{"--remote", "[mail]:80"} << "is not an IPv6 address";
    QTest::newRow("remote port without colon")
        << QStringList{"--remote", "[::1]80"} << "is not \":PORT\"";
    QTest::newRow("empty capture") << QStringList{"--capture="} << "--capture needs a file name";
    QTest::newRow("empty log") << QStringList{"--log="} << "--log needs a file name";
    QTest::newRow("log twice") << QStringList{"--log", "a", "--log", "b"}
                               << "--log is given more than once";
    QTest::newRow("stray argument") << QStringList{"8080"} << "unexpected argument \"8080\"";
    QTest::newRow("option twice") << QStringList{"--listen", "1", "--listen", "2"}
                                  << "--listen is given more than once";
    QTest::newRow("delay without unit it knows")
        << QStringList{"--delay", "5x"} << "--delay: \"5x\" is not a time";
    QTest::newRow("delay of zero") << QStringList{"--delay", "0"} << "is not a time";
    QTest::newRow("negative delay") << QStringList{"--delay=-5ms"} << "is not a time";
    QTest::newRow("fractional delay") << QStringList{"--delay", "1.5s"} << "is not a time";
    QTest::newRow("rate in words")
        << QStringList{"--rate", "fast"} << "--rate: \"fast\" is not a size per second";
    QTest::newRow("rate beyond 64 bits")
        << QStringList{"--rate", "999999999999999G"} << "is not a size per second";
    QTest::newRow("reset after nothing")
        << QStringList{"--reset-after", ""} << "--reset-after: \"\" is not a size";
    QTest::newRow("stall of both")
        << QStringList{"--stall", "both"} << "--stall: \"both\" is not local or remote";
    QTest::newRow("delay twice") << QStringList{"--delay", "1s", "--delay", "2s"}
                                 << "--delay is given more than once";
}

void TestCommandLine::faultOptions()
{
    const CommandLineResult none = ParseCommandLine({"trafficlens"});
    QCOMPARE(none.action, CommandLineResult::Run);
    QVERIFY(!none.options.faults.any());

    const CommandLineResult r =
        ParseCommandLine({"trafficlens", "--delay", "250ms", "--rate", "64K", "--reset-after", "1M",
                          "--stall", "remote"});
    QCOMPARE(r.action, CommandLineResult::Run);
    const FaultSettings& f = r.options.faults;
    QCOMPARE(f.upstream.delayMs, 250);
    QCOMPARE(f.downstream.delayMs, 250);
    QCOMPARE(f.upstream.bytesPerSecond, 64 * 1024);
    QCOMPARE(f.downstream.bytesPerSecond, 64 * 1024);
    QCOMPARE(f.resetAfterBytes, 1 << 20);
    QVERIFY(!f.upstream.stall);
    QVERIFY(f.downstream.stall);
    QCOMPARE(f.Describe(), QByteArray("Delay 250 ms both ways; rate 65,536 bytes/s both ways; "
                                      "reset after 1,048,576 bytes; the remote side is not read."));

    const CommandLineResult units =
        ParseCommandLine({"trafficlens", "--delay", "2m", "--stall", "local"});
    QCOMPARE(units.action, CommandLineResult::Run);
    QCOMPARE(units.options.faults.upstream.delayMs, 120000);
    QVERIFY(units.options.faults.upstream.stall);
    QCOMPARE(ParseCommandLine({"trafficlens", "--delay", "3"}).options.faults.upstream.delayMs,
             3000);
}

void TestCommandLine::badOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const CommandLineResult r = ParseCommandLine(QStringList{"trafficlens"} + arguments);
    QCOMPARE(r.action, CommandLineResult::Fail);
    QVERIFY2(r.text.contains(message), qPrintable(r.text));
    QVERIFY(r.text.contains("--help"));
    QCOMPARE(kBadOptionsStatus, 2);
}

void TestCommandLine::information_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::newRow("--help") << QStringList{"--help"} << int(CommandLineResult::ShowHelp);
    QTest::newRow("-h among others")
        << QStringList{"--listen", "1", "-h"} << int(CommandLineResult::ShowHelp);
    QTest::newRow("--version") << QStringList{"--version"} << int(CommandLineResult::ShowVersion);
    QTest::newRow("after --") << QStringList{"--", "--help"} << int(CommandLineResult::Run);
}

void TestCommandLine::information()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    const CommandLineResult r = ParseInformationRequest(QStringList{"trafficlens"} + arguments);
    QCOMPARE(int(r.action), action);
    if (r.action == CommandLineResult::ShowVersion)
        QVERIFY(r.text.startsWith("trafficlens " TRAFFICLENS_VERSION));
}

void TestCommandLine::helpListsEveryOption()
{
    const QString help = HelpText();
    for (const char* option : {"--listen PORT",
                               "--bind ADDRESS",
                               "--remote HOST:PORT",
                               "--start",
                               "--hex",
                               "--line-mode",
                               "--capture FILE.pcapng",
                               "--threads N",
                               "--help",
                               "--version",
                               "--local-tls MODE",
                               "--local-cert FILE",
                               "--local-key FILE",
                               "--remote-tls MODE",
                               "--remote-ca FILE",
                               "--remote-sni NAME",
                               "--remote-cert FILE",
                               "--remote-key FILE",
                               "--tls-upgrade",
                               "--tls-legacy",
                               "--keylog FILE",
                               "--export-ca FILE.pem",
                               "--new-ca",
                               "--no-window",
                               "--log FILE",
                               "--verbose"})
        QVERIFY2(help.contains(QLatin1String(option)), option);
}

void TestCommandLine::relayThreads_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("threads"); // 0: refused

    QTest::newRow("0") << "0" << 0;
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("4") << "4" << 4;
    QTest::newRow("64") << "64" << 64;
    QTest::newRow("65") << "65" << 0;
    QTest::newRow("-1") << "-1" << 0;
    QTest::newRow("x") << "x" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("4x") << "4x" << 0;
    QTest::newRow("blanks") << " 8 " << 8;
}

void TestCommandLine::relayThreads()
{
    QFETCH(QString, value);
    QFETCH(int, threads);
    const CommandLineResult r =
        ParseCommandLine(QStringList{"trafficlens", QStringLiteral("--threads=") + value});
    if (threads == 0) {
        QCOMPARE(r.action, CommandLineResult::Fail);
        QVERIFY2(r.text.contains(
                     QStringLiteral("--threads: \"%1\" is not a number from 1 to 64").arg(value)),
                 qPrintable(r.text));
        return;
    }
    QCOMPARE(r.action, CommandLineResult::Run);
    QCOMPARE(r.options.relayThreads, threads);
}

void TestCommandLine::runWithoutWindow()
{
    const CommandLineResult plain = ParseCommandLine({QStringLiteral("trafficlens")});
    QCOMPARE(plain.action, CommandLineResult::Run);
    QVERIFY(!plain.options.noWindow && !plain.options.start && !plain.options.verbose);
    QVERIFY(plain.options.logFile.isEmpty());

    const CommandLineResult r = ParseCommandLine(
        {QStringLiteral("trafficlens"), QStringLiteral("--no-window"), QStringLiteral("--log"),
         QStringLiteral("-"), QStringLiteral("--verbose")});
    QCOMPARE(r.action, CommandLineResult::Run);
    QVERIFY(r.options.noWindow);
    // Without a window nobody could press Listen.
    QVERIFY(r.options.start);
    QVERIFY(r.options.verbose);
    QCOMPARE(r.options.logFile, QStringLiteral("-"));

    // A log file with a window, as with a capture.
    const CommandLineResult windowed =
        ParseCommandLine({QStringLiteral("trafficlens"), QStringLiteral("--log=run.txt")});
    QCOMPARE(windowed.action, CommandLineResult::Run);
    QVERIFY(!windowed.options.noWindow && !windowed.options.start);
    QCOMPARE(windowed.options.logFile, QStringLiteral("run.txt"));
}

void TestCommandLine::displayComesFromEnvironmentOrToolkitOptions()
{
    const QStringList variables{QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                QStringLiteral("QT_QPA_PLATFORM")};
    QList<QByteArray> saved;
    for (const QString& v : variables) {
        saved.append(qgetenv(v.toLatin1().constData()));
        qunsetenv(v.toLatin1().constData());
    }
    const QStringList none{QStringLiteral("trafficlens"), QStringLiteral("--start")};
    QVERIFY(!HasDisplay(none));
    QVERIFY(HasDisplay(
        {QStringLiteral("trafficlens"), QStringLiteral("-platform"), QStringLiteral("offscreen")}));
    QVERIFY(!HasDisplay(
        {QStringLiteral("trafficlens"), QStringLiteral("--"), QStringLiteral("-platform")}));
    for (const QString& v : variables) {
        qputenv(v.toLatin1().constData(), "x");
        QVERIFY2(HasDisplay(none), qPrintable(v));
        // Set but empty names no display.
        qputenv(v.toLatin1().constData(), "");
        QVERIFY2(!HasDisplay(none), qPrintable(v));
        qunsetenv(v.toLatin1().constData());
    }
    for (qsizetype i = 0; i < variables.size(); ++i)
        if (!saved[i].isNull())
            qputenv(variables[i].toLatin1().constData(), saved[i]);
    QVERIFY(NoDisplayMessage().contains(QStringLiteral("--no-window")));
}

void TestCommandLine::requestsThatNeedNoDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withoutDisplay");
    QTest::newRow("nothing") << QStringList{} << false;
    QTest::newRow("--listen") << QStringList{"--listen", "80"} << false;
    QTest::newRow("--help") << QStringList{"--help"} << true;
    QTest::newRow("-h") << QStringList{"-h"} << true;
    QTest::newRow("--version") << QStringList{"--listen", "1", "--version"} << true;
    QTest::newRow("--export-ca") << QStringList{"--export-ca", "ca.pem"} << true;
    QTest::newRow("--export-ca=") << QStringList{"--export-ca=ca.pem"} << true;
    QTest::newRow("--new-ca") << QStringList{"--new-ca"} << true;
    QTest::newRow("after --") << QStringList{"--", "--help"} << false;
    QTest::newRow("a longer name") << QStringList{"--helpful"} << false;
}

void TestCommandLine::requestsThatNeedNoDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, withoutDisplay);
    QCOMPARE(RunsWithoutDisplay(QStringList{"trafficlens"} + arguments), withoutDisplay);
}

void TestCommandLine::tlsOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("local");
    QTest::addColumn<int>("remote");
    QTest::addColumn<bool>("upgrade");
    using L = TlsSettings::Local;
    using R = TlsSettings::Remote;

    QTest::newRow("none") << QStringList{} << int(L::Off) << int(R::Off) << false;
    QTest::newRow("generate and verify")
        << QStringList{"--local-tls", "generate", "--remote-tls", "verify"} << int(L::Generate)
        << int(R::Verify) << false;
    QTest::newRow("file and any") << QStringList{"--local-tls=file", "--local-cert=c.pem",
                                                 "--remote-tls=any"}
                                  << int(L::File) << int(R::Any) << false;
    QTest::newRow("a certificate file names the mode")
        << QStringList{"--local-cert", "c.pem", "--local-key", "k.pem"} << int(L::File)
        << int(R::Off) << false;
    QTest::newRow("upgrade takes generate and verify")
        << QStringList{"--tls-upgrade"} << int(L::Generate) << int(R::Verify) << true;
    QTest::newRow("upgrade with modes named")
        << QStringList{"--tls-upgrade", "--remote-tls", "any",  "--local-tls",
                       "file",          "--local-cert", "c.pem"}
        << int(L::File) << int(R::Any) << true;
    QTest::newRow("remote only") << QStringList{"--remote-tls", "verify", "--remote-sni",  "mail",
                                                "--remote-ca",  "ca.pem", "--remote-cert", "me.pem",
                                                "--remote-key", "me.key"}
                                 << int(L::Off) << int(R::Verify) << false;
}

void TestCommandLine::tlsOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, local);
    QFETCH(int, remote);
    QFETCH(bool, upgrade);
    const CommandLineResult r = ParseCommandLine(QStringList{"trafficlens"} + arguments);
    QVERIFY2(r.action == CommandLineResult::Run, qPrintable(r.text));
    const TlsSettings& t = r.options.tls;
    QCOMPARE(int(t.local), local);
    QCOMPARE(int(t.remote), remote);
    QCOMPARE(t.upgrade, upgrade);
    if (arguments.contains("--local-key"))
        QCOMPARE(t.localKeyFile, QStringLiteral("k.pem"));
    if (arguments.contains("--remote-sni")) {
        QCOMPARE(t.remoteServerName, QStringLiteral("mail"));
        QCOMPARE(t.remoteCaFile, QStringLiteral("ca.pem"));
        QVERIFY(t.clientCertificate());
        QCOMPARE(t.remoteKeyFile, QStringLiteral("me.key"));
    }
}

void TestCommandLine::badTlsOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown local mode")
        << QStringList{"--local-tls", "on"} << "--local-tls: \"on\" is not off, generate or file";
    QTest::newRow("unknown remote mode")
        << QStringList{"--remote-tls", "yes"} << "--remote-tls: \"yes\" is not off, verify or any";
    QTest::newRow("upgrade with local off")
        << QStringList{"--tls-upgrade", "--local-tls", "off"} << "--tls-upgrade needs TLS";
    QTest::newRow("upgrade with remote off")
        << QStringList{"--tls-upgrade", "--remote-tls", "off"} << "--tls-upgrade needs TLS";
    QTest::newRow("file without a certificate")
        << QStringList{"--local-tls", "file"} << "--local-tls file needs --local-cert";
    QTest::newRow("certificate with generate")
        << QStringList{"--local-tls", "generate", "--local-cert", "c.pem"}
        << "--local-cert is used only with --local-tls file";
    QTest::newRow("key without certificate")
        << QStringList{"--local-key", "k.pem"} << "--local-key needs --local-cert";
    QTest::newRow("remote authority without remote TLS")
        << QStringList{"--remote-ca", "ca.pem"} << "--remote-ca needs --remote-tls verify or any";
    QTest::newRow("client certificate without remote TLS")
        << QStringList{"--remote-cert", "me.pem"} << "--remote-cert needs --remote-tls";
    QTest::newRow("remote key without certificate")
        << QStringList{"--remote-tls", "verify", "--remote-key", "k.pem"}
        << "--remote-key needs --remote-cert";
    QTest::newRow("empty key log") << QStringList{"--keylog="} << "--keylog needs a file name";
    QTest::newRow("empty name") << QStringList{"--remote-tls", "any", "--remote-sni="}
                                << "--remote-sni needs a name";
    QTest::newRow("key log twice")
        << QStringList{"--keylog", "a", "--keylog", "b"} << "--keylog is given more than once";
}

void TestCommandLine::badTlsOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const CommandLineResult r = ParseCommandLine(QStringList{"trafficlens"} + arguments);
    QCOMPARE(r.action, CommandLineResult::Fail);
    QVERIFY2(r.text.contains(message), qPrintable(r.text));
}

void TestCommandLine::authorityRequests()
{
    CommandLineResult r = ParseCommandLine({"trafficlens", "--export-ca", "ca.pem"});
    QCOMPARE(r.action, CommandLineResult::Run);
    QCOMPARE(r.options.exportCa, QStringLiteral("ca.pem"));
    QVERIFY(r.options.authorityOnly());
    r = ParseCommandLine({"trafficlens", "--new-ca"});
    QVERIFY(r.options.newCa);
    QVERIFY(r.options.authorityOnly());
    r = ParseCommandLine({"trafficlens", "--keylog", "keys.log"});
    QVERIFY(r.options.keyLogGiven);
    QCOMPARE(r.options.tls.keyLogFile, QStringLiteral("keys.log"));
    QVERIFY(!r.options.authorityOnly());
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
