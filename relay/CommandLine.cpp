#include "CommandLine.h"

#include "HostPortText.h"
#include "PortText.h"
#include "SocketApi.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#ifndef TRAFFICLENS_VERSION
#define TRAFFICLENS_VERSION "unknown"
#endif

namespace {

struct OptionText
{
    const char* name;
    const char* value; // nullptr for a switch
    const char* description;
};

// The one table of options: the parser and the help text are both made from it, so the help
// lists exactly what is accepted.
constexpr OptionText kOptions[] = {
    {"listen", "PORT", "Local port to listen on (a number or a service name)."},
    {"bind", "ADDRESS",
     "Listen on this IPv4 or IPv6 address only (:: all IPv6 ones), not on all IPv4 ones and ::1."},
    {"remote", "HOST:PORT",
     "Remote host and port to relay to: NAME:PORT, IPV4:PORT or [IPV6]:PORT."},
    {"start", nullptr,
     "Start listening once the windows are up; exit with status 1 if that "
     "fails."},
    {"hex", nullptr, "Log new entries as hex dumps (Debugstring)."},
    {"line-mode", nullptr, "Relay and log CR LF lines instead of raw chunks (LineMode)."},
    {"capture", "FILE.pcapng", "Write every relayed byte to a pcapng capture as it passes."},
    {"threads", "N", "Relay on N threads (1 to 64; by default one per usable CPU, at most 8)."},
    {"no-window", nullptr, "Relay with no window and no display; implies --start."},
    {"log", "FILE", "Write every entry to FILE as Save log does, as it comes (- for stdout)."},
    {"verbose", nullptr, "Tell each connection opened and closed on standard error."},
    {"no-settings", nullptr, "Neither read nor save the remembered settings of the windows."},
    {"help", nullptr, "Show this help and exit."},
    {"version", nullptr, "Show the version and exit."},
};

// The TLS options, listed in the help after the others.
constexpr OptionText kTlsOptions[] = {
    {"local-tls", "MODE",
     "TLS towards the local clients: off (the default), generate (a certificate made for the "
     "name the client asks for, signed by the local authority) or file (--local-cert)."},
    {"local-cert", "FILE", "The certificate chain (PEM) the local side presents."},
    {"local-key", "FILE", "The unencrypted key (PEM) of --local-cert, if not in the same file."},
    {"remote-tls", "MODE",
     "TLS towards the remote host: off (the default), verify (the system's authorities and "
     "--remote-ca, the host name checked) or any (any certificate accepted)."},
    {"remote-ca", "FILE", "More trusted authorities (PEM) for --remote-tls verify."},
    {"remote-sni", "NAME", "The name sent to the remote host and checked, instead of its own."},
    {"remote-cert", "FILE",
     "A client certificate (PEM) presented to the remote host; the listener then binds "
     "127.0.0.1 unless --bind is given."},
    {"remote-key", "FILE", "The unencrypted key (PEM) of --remote-cert, if not in the same file."},
    {"tls-upgrade", nullptr,
     "Start every pair in plaintext and take TLS up at the client's first ClientHello "
     "(STARTTLS, STLS); the modes then default to generate and verify."},
    {"tls-legacy", nullptr, "Allow TLS 1.0 and 1.1 (the lowest security level)."},
    {"keylog", "FILE",
     "Append both sides' session keys to FILE in the key log format (also SSLKEYLOGFILE)."},
    {"export-ca", "FILE.pem",
     "Write the local authority's certificate to FILE.pem (made first if there is none), "
     "replacing it, and exit."},
    {"new-ca", nullptr, "Replace the local authority with a new one and exit."},
};

// The faults put on every pair, listed last.
constexpr OptionText kFaultOptions[] = {
    {"delay", "TIME",
     "Send every chunk TIME after it arrived, both ways (a number with ms, s or m)."},
    {"rate", "SIZE",
     "Read each side at no more than SIZE bytes per second (a number with K, M or G)."},
    {"reset-after", "SIZE",
     "Reset both sides once SIZE bytes, both ways summed, have been sent; the chunk that "
     "crosses it is cut."},
    {"stall", "SIDE", "Do not read the local or the remote side (SIDE: local or remote)."},
};

template <typename Each> void forEachOption(Each each)
{
    for (const OptionText& o : kOptions)
        each(o);
    for (const OptionText& o : kTlsOptions)
        each(o);
    for (const OptionText& o : kFaultOptions)
        each(o);
}

// The fault options into options.faults; the problem, or empty.
QString faultProblem(const QCommandLineParser& parser, CommandLineOptions& options)
{
    for (const OptionText& o : kFaultOptions) {
        const QString name = QString::fromLatin1(o.name);
        if (!parser.isSet(name))
            continue;
        if (const QString p = ApplyFaultOption(name, parser.value(name), options.faults);
            !p.isEmpty())
            return p;
    }
    return QString();
}

void addOptions(QCommandLineParser& parser)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    forEachOption([&parser](const OptionText& o) {
        QStringList names{QString::fromLatin1(o.name)};
        if (qstrcmp(o.name, "help") == 0)
            names.prepend(QStringLiteral("h"));
        if (qstrcmp(o.name, "version") == 0)
            names.prepend(QStringLiteral("v"));
        QCommandLineOption option(names, QString::fromLatin1(o.description));
        if (o.value)
            option.setValueName(QString::fromLatin1(o.value));
        parser.addOption(option);
    });
}

CommandLineResult failure(const QString& why)
{
    CommandLineResult result;
    result.action = CommandLineResult::Fail;
    result.text =
        QStringLiteral("trafficlens: %1\nTry 'trafficlens --help' for the options.").arg(why);
    return result;
}

// The port text is checked as the listener and the connect will read it, so that a typing error
// shows at once and not at the first connection.
QString portProblem(const QString& option, const QString& text)
{
    switch (PortText::resolve(text).status) {
    case PortText::Ok:
        return QString();
    case PortText::Empty:
        return QStringLiteral("%1 needs a port").arg(option);
    case PortText::OutOfRange:
        return QStringLiteral("%1: port %2 is above 65535").arg(option, text);
    case PortText::Unknown:
        break;
    }
    return QStringLiteral("%1: \"%2\" is neither a port number nor a known service name")
        .arg(option, text);
}

// The options of a run without a window and of what it writes; the problem, or empty.
QString parseRunOptions(const QCommandLineParser& parser, CommandLineOptions& options)
{
    options.noWindow = parser.isSet(QStringLiteral("no-window"));
    if (options.noWindow)
        options.start = true;
    options.verbose = parser.isSet(QStringLiteral("verbose"));
    if (parser.isSet(QStringLiteral("log"))) {
        options.logFile = parser.value(QStringLiteral("log"));
        if (options.logFile.isEmpty())
            return QStringLiteral("--log needs a file name (or - for the standard output)");
    }
    return QString();
}

// The TLS options into options.tls; the reason when they do not fit together. Files are only
// named here: they are read, and refused, when the TLS set-up is made at the start.
QString tlsProblem(const QCommandLineParser& parser, CommandLineOptions& options)
{
    const auto given = [&parser](const char* name) {
        return parser.isSet(QString::fromLatin1(name));
    };
    const auto value = [&parser](const char* name) {
        return parser.value(QString::fromLatin1(name));
    };
    TlsSettings& tls = options.tls;
    tls.upgrade = given("tls-upgrade");
    tls.legacyVersions = given("tls-legacy");

    for (const char* file : {"local-cert", "local-key", "remote-ca", "remote-sni", "remote-cert",
                             "remote-key", "keylog", "export-ca"}) {
        if (given(file) && value(file).isEmpty())
            return QStringLiteral("--%1 needs a %2")
                .arg(QLatin1String(file), qstrcmp(file, "remote-sni") == 0
                                              ? QStringLiteral("name")
                                              : QStringLiteral("file name"));
    }
    tls.localCertificateFile = value("local-cert");
    tls.localKeyFile = value("local-key");
    tls.remoteCaFile = value("remote-ca");
    tls.remoteServerName = value("remote-sni").trimmed();
    tls.remoteCertificateFile = value("remote-cert");
    tls.remoteKeyFile = value("remote-key");
    tls.keyLogFile = value("keylog");
    options.keyLogGiven = given("keylog");
    options.exportCa = value("export-ca");
    options.newCa = given("new-ca");

    if (given("local-tls")) {
        const QString mode = value("local-tls").trimmed();
        if (mode == QLatin1String("off"))
            tls.local = TlsSettings::Local::Off;
        else if (mode == QLatin1String("generate"))
            tls.local = TlsSettings::Local::Generate;
        else if (mode == QLatin1String("file"))
            tls.local = TlsSettings::Local::File;
        else
            return QStringLiteral("--local-tls: \"%1\" is not off, generate or file").arg(mode);
        if (tls.upgrade && tls.local == TlsSettings::Local::Off)
            return QStringLiteral("--tls-upgrade needs TLS on the local side, not --local-tls off");
    } else if (!tls.localCertificateFile.isEmpty()) {
        tls.local = TlsSettings::Local::File;
    } else if (tls.upgrade) {
        tls.local = TlsSettings::Local::Generate;
    }
    if (given("remote-tls")) {
        const QString mode = value("remote-tls").trimmed();
        if (mode == QLatin1String("off"))
            tls.remote = TlsSettings::Remote::Off;
        else if (mode == QLatin1String("verify"))
            tls.remote = TlsSettings::Remote::Verify;
        else if (mode == QLatin1String("any"))
            tls.remote = TlsSettings::Remote::Any;
        else
            return QStringLiteral("--remote-tls: \"%1\" is not off, verify or any").arg(mode);
        if (tls.upgrade && tls.remote == TlsSettings::Remote::Off)
            return QStringLiteral(
                "--tls-upgrade needs TLS on the remote side, not --remote-tls off");
    } else if (tls.upgrade) {
        tls.remote = TlsSettings::Remote::Verify;
    }

    if (tls.local == TlsSettings::Local::File && tls.localCertificateFile.isEmpty())
        return QStringLiteral("--local-tls file needs --local-cert FILE");
    if (tls.local != TlsSettings::Local::File && !tls.localCertificateFile.isEmpty())
        return QStringLiteral("--local-cert is used only with --local-tls file");
    if (!tls.localKeyFile.isEmpty() && tls.localCertificateFile.isEmpty())
        return QStringLiteral("--local-key needs --local-cert");
    if (!tls.remoteOn()) {
        for (const char* remoteOnly : {"remote-ca", "remote-sni", "remote-cert", "remote-key"}) {
            if (given(remoteOnly))
                return QStringLiteral("--%1 needs --remote-tls verify or any")
                    .arg(QLatin1String(remoteOnly));
        }
    }
    if (!tls.remoteKeyFile.isEmpty() && tls.remoteCertificateFile.isEmpty())
        return QStringLiteral("--remote-key needs --remote-cert");
    return QString();
}

} // namespace

QString HelpText()
{
    QString help = QStringLiteral(
        "Usage: trafficlens [--listen PORT] [--bind ADDRESS] [--remote HOST:PORT] [--start]\n"
        "                   [--hex] [--line-mode] [--capture FILE.pcapng] [--threads N]\n"
        "                   [--no-window] [--log FILE] [--verbose] [--no-settings]\n"
        "                   [--local-tls MODE] [--remote-tls MODE] [--tls-upgrade] ...\n"
        "                   [--delay TIME] [--rate SIZE] [--reset-after SIZE] [--stall SIDE]\n"
        "       trafficlens --export-ca FILE.pem | --new-ca\n"
        "A TCP relay that shows the traffic of every connection in a log window.\n\nOptions:\n");
    forEachOption([&help](const OptionText& o) {
        QString name = QStringLiteral("--") + QString::fromLatin1(o.name);
        if (qstrcmp(o.name, "help") == 0)
            name = QStringLiteral("-h, ") + name;
        else if (qstrcmp(o.name, "version") == 0)
            name = QStringLiteral("-v, ") + name;
        if (o.value)
            name += QLatin1Char(' ') + QString::fromLatin1(o.value);
        help += QStringLiteral("  %1  %2\n").arg(name, -24).arg(QString::fromLatin1(o.description));
    });
    return help;
}

QString VersionText()
{
    return QStringLiteral("trafficlens " TRAFFICLENS_VERSION "\n");
}

bool HasToolkitOptions(const QStringList& Arguments)
{
    for (qsizetype i = 1; i < Arguments.size(); ++i) {
        const QString& a = Arguments[i];
        if (a == QLatin1String("--"))
            return false;
        if (a.size() > 2 && a.startsWith(QLatin1Char('-')) && !a.startsWith(QLatin1String("--")))
            return true;
    }
    return false;
}

CommandLineResult ParseInformationRequest(const QStringList& Arguments)
{
    CommandLineResult result;
    for (qsizetype i = 1; i < Arguments.size(); ++i) {
        const QString& a = Arguments[i];
        if (a == QLatin1String("--"))
            break;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            result.action = CommandLineResult::ShowHelp;
            result.text = HelpText();
            return result;
        }
        if (a == QLatin1String("--version") || a == QLatin1String("-v")) {
            result.action = CommandLineResult::ShowVersion;
            result.text = VersionText();
            return result;
        }
    }
    return result;
}

CommandLineResult ParseCommandLine(const QStringList& Arguments)
{
    QCommandLineParser parser;
    addOptions(parser);
    if (!parser.parse(Arguments))
        return failure(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        return ParseInformationRequest({QString(), QStringLiteral("--help")});
    if (parser.isSet(QStringLiteral("version")))
        return ParseInformationRequest({QString(), QStringLiteral("--version")});
    if (!parser.positionalArguments().isEmpty())
        return failure(QStringLiteral("unexpected argument \"%1\"")
                           .arg(parser.positionalArguments().constFirst()));
    QString repeated;
    forEachOption([&parser, &repeated](const OptionText& o) {
        if (repeated.isEmpty() && o.value && parser.values(QString::fromLatin1(o.name)).size() > 1)
            repeated = QStringLiteral("--%1 is given more than once").arg(o.name);
    });
    if (!repeated.isEmpty())
        return failure(repeated);

    CommandLineResult result;
    CommandLineOptions& options = result.options;
    if (parser.isSet(QStringLiteral("listen"))) {
        options.listenPort = parser.value(QStringLiteral("listen")).trimmed();
        if (const QString p = portProblem(QStringLiteral("--listen"), options.listenPort);
            !p.isEmpty())
            return failure(p);
    }
    if (parser.isSet(QStringLiteral("bind"))) {
        const auto address = SocketApi::parseNumericAddress(parser.value(QStringLiteral("bind")));
        if (!address)
            return failure(QStringLiteral("--bind: \"%1\" is not a numeric IPv4 or IPv6 address")
                               .arg(parser.value(QStringLiteral("bind"))));
        options.bindAddress = address->toString();
    }
    if (parser.isSet(QStringLiteral("remote"))) {
        QString why;
        const auto remote = HostPortText::split(parser.value(QStringLiteral("remote")), true, &why);
        if (!remote)
            return failure(QStringLiteral("--remote: ") + why);
        options.remoteHost = remote->Host;
        options.remotePort = remote->Port;
        if (const QString p = portProblem(QStringLiteral("--remote"), options.remotePort);
            !p.isEmpty())
            return failure(p);
    }
    if (parser.isSet(QStringLiteral("capture"))) {
        options.capture = parser.value(QStringLiteral("capture"));
        if (options.capture.isEmpty())
            return failure(QStringLiteral("--capture needs a file name"));
    }
    if (parser.isSet(QStringLiteral("threads"))) {
        const QString text = parser.value(QStringLiteral("threads")).trimmed();
        bool number = false;
        const int count = text.toInt(&number, 10);
        if (!number || count < kMinRelayThreads || count > kMaxRelayThreads)
            return failure(QStringLiteral("--threads: \"%1\" is not a number from %2 to %3")
                               .arg(parser.value(QStringLiteral("threads")))
                               .arg(kMinRelayThreads)
                               .arg(kMaxRelayThreads));
        options.relayThreads = count;
    }
    options.start = parser.isSet(QStringLiteral("start"));
    options.hex = parser.isSet(QStringLiteral("hex"));
    options.lineMode = parser.isSet(QStringLiteral("line-mode"));
    options.noSettings = parser.isSet(QStringLiteral("no-settings"));
    for (const char* mode : {"local-tls", "local-cert", "remote-tls", "tls-upgrade"})
        options.tlsModesGiven = options.tlsModesGiven || parser.isSet(QString::fromLatin1(mode));
    if (const QString p = parseRunOptions(parser, options); !p.isEmpty())
        return failure(p);
    if (const QString p = tlsProblem(parser, options); !p.isEmpty())
        return failure(p);
    if (const QString p = faultProblem(parser, options); !p.isEmpty())
        return failure(p);
    return result;
}
