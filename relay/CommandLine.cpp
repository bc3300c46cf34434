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

void addOptions(QCommandLineParser& parser)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionText& o : kOptions) {
        QStringList names{QString::fromLatin1(o.name)};
        if (qstrcmp(o.name, "help") == 0)
            names.prepend(QStringLiteral("h"));
        if (qstrcmp(o.name, "version") == 0)
            names.prepend(QStringLiteral("v"));
        QCommandLineOption option(names, QString::fromLatin1(o.description));
        if (o.value)
            option.setValueName(QString::fromLatin1(o.value));
        parser.addOption(option);
    }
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

} // namespace

QString HelpText()
{
    QString help = QStringLiteral(
        "Usage: trafficlens [--listen PORT] [--bind ADDRESS] [--remote HOST:PORT] [--start]\n"
        "                   [--hex] [--line-mode] [--capture FILE.pcapng] [--threads N]\n"
        "                   [--no-window] [--log FILE] [--verbose] [--no-settings]\n"
        "A TCP relay that shows the traffic of every connection in a log window.\n\nOptions:\n");
    for (const OptionText& o : kOptions) {
        QString name = QStringLiteral("--") + QString::fromLatin1(o.name);
        if (qstrcmp(o.name, "help") == 0)
            name = QStringLiteral("-h, ") + name;
        else if (qstrcmp(o.name, "version") == 0)
            name = QStringLiteral("-v, ") + name;
        if (o.value)
            name += QLatin1Char(' ') + QString::fromLatin1(o.value);
        help += QStringLiteral("  %1  %2\n").arg(name, -24).arg(QString::fromLatin1(o.description));
    }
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
    for (const OptionText& o : kOptions) {
        if (o.value && parser.values(QString::fromLatin1(o.name)).size() > 1)
            return failure(QStringLiteral("--%1 is given more than once").arg(o.name));
    }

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
    if (const QString p = parseRunOptions(parser, options); !p.isEmpty())
        return failure(p);
    return result;
}
