#include "CommandLineOptions.h"

#include "ServicePort.h"
#include "UnitQuantities.h"

#include <limits>

namespace CommandLineOptions {

namespace {

bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return true;
    }
    return false;
}

std::optional<TlsMode> tlsModeFromText(const QString& text)
{
    const QString name = text.toLower();
    if (name == u"none")
        return TlsMode::None;
    if (name == u"implicit")
        return TlsMode::Implicit;
    if (name == u"stls")
        return TlsMode::StartTls;
    return std::nullopt;
}

// Whatever a user might try for a password. Refusing these by name, rather than as unknown
// options, tells the user why and where the password goes instead.
bool namesPassword(const QString& name)
{
    return name == u"--password" || name == u"--pass" || name == u"--passwd" || name == u"-p";
}

const QStringList& optionsWithValue()
{
    static const QStringList names{
        QStringLiteral("--host"),          QStringLiteral("--port"),
        QStringLiteral("--login"),         QStringLiteral("--tls"),
        QStringLiteral("--reply-timeout"), QStringLiteral("--reply-total"),
        QStringLiteral("--reply-limit"),   QStringLiteral("--auth"),
        QStringLiteral("--charset"),       QStringLiteral("--script"),
        QStringLiteral("--password-file"), QStringLiteral("--ca-file"),
    };
    return names;
}

const QStringList& flagOptions()
{
    static const QStringList names{
        QStringLiteral("--batch"),
        QStringLiteral("--times"),
        QStringLiteral("--accept-any-certificate"),
    };
    return names;
}

std::optional<TextCharset> charsetFromText(const QString& text)
{
    for (const TextCharset set : allTextCharsets()) {
        if (text.trimmed().compare(textCharsetName(set), Qt::CaseInsensitive) == 0)
            return set;
    }
    return std::nullopt;
}

void applyFlag(const QString& name, Parsed& parsed)
{
    if (name == u"--batch")
        parsed.run.batch = true;
    else if (name == u"--times")
        parsed.run.showTimes = true;
    else
        parsed.run.acceptAnyCertificate = true;
}

// A value that names a file: not empty, and never taken for the next option by mistake.
QString applyFile(const QString& name, const QString& value, std::optional<QString>& file)
{
    if (value.isEmpty())
        return QStringLiteral("The value of %1 is empty").arg(name);
    file = value;
    return {};
}

// What only batch mode takes, and what it needs, once every option has been read.
QString checkModes(const Parsed& parsed)
{
    const RunOptions& run = parsed.run;
    if (!run.batch) {
        const std::pair<bool, const char*> batchOnly[] = {
            {run.scriptFile.has_value(), "--script"},
            {run.passwordFile.has_value(), "--password-file"},
            {run.caFile.has_value(), "--ca-file"},
            {run.acceptAnyCertificate, "--accept-any-certificate"},
        };
        for (const auto& [given, name] : batchOnly) {
            if (given)
                return QStringLiteral("%1 belongs to --batch; the window has its own boxes")
                    .arg(QLatin1StringView(name));
        }
        return {};
    }
    if (!parsed.fields.login)
        return QStringLiteral("--batch needs --login LOGIN");
    return {};
}

// Applies one option with its value; returns the error text, empty when the value was taken.
QString apply(const QString& name, const QString& value, Parsed& parsed)
{
    if (name == u"--host") {
        const QString host = value.trimmed();
        if (host.isEmpty() || hasControlCharacter(host) || host.contains(u' '))
            return QStringLiteral("'%1' is not a host name or address for --host").arg(value);
        parsed.fields.host = host;
        return {};
    }
    if (name == u"--port") {
        if (!portFromText(value))
            return QStringLiteral("'%1' is not a port for --port (1 to 65535, pop3 or pop3s)")
                .arg(value);
        parsed.fields.port = value.trimmed();
        return {};
    }
    if (name == u"--login") {
        // The login goes on the wire in a "user" line; a line break in it would end that line.
        if (value.isEmpty() || hasControlCharacter(value))
            return QStringLiteral("The value of --login is empty or holds a control character");
        parsed.fields.login = value;
        return {};
    }
    if (name == u"--tls") {
        const std::optional<TlsMode> mode = tlsModeFromText(value);
        if (!mode)
            return QStringLiteral("'%1' is not a choice for --tls (none, implicit or stls)")
                .arg(value);
        parsed.fields.tls = *mode;
        return {};
    }
    if (name == u"--charset") {
        const std::optional<TextCharset> set = charsetFromText(value);
        if (!set)
            return QStringLiteral("'%1' is not a choice for --charset (utf-8, windows-1251, "
                                  "koi8-r, windows-1252 or iso-8859-1)")
                .arg(value);
        parsed.run.charset = *set;
        return {};
    }
    if (name == u"--script")
        return applyFile(name, value, parsed.run.scriptFile);
    if (name == u"--password-file")
        return applyFile(name, value, parsed.run.passwordFile);
    if (name == u"--ca-file")
        return applyFile(name, value, parsed.run.caFile);
    if (name == u"--auth") {
        const std::optional<LoginMethod> method = LoginMethods::fromName(value);
        if (!method)
            return QStringLiteral("'%1' is not a login method for --auth (%2)")
                .arg(value, LoginMethods::names().join(QStringLiteral(", ")));
        parsed.fields.method = *method;
        return {};
    }
    if (name == u"--reply-limit") {
        const std::optional<qint64> bytes = sizeInBytes(value);
        if (!bytes)
            return QStringLiteral("'%1' is not a size for --reply-limit (e.g. 1G, 512M)")
                .arg(value);
        parsed.bounds.replyLimitBytes = *bytes;
        return {};
    }
    const std::optional<qint64> ms = durationMs(value);
    // A wait is handed to the system in milliseconds as an int.
    if (!ms || *ms > std::numeric_limits<int>::max())
        return QStringLiteral("'%1' is not a time for %2 (e.g. 60s, 500ms, 5m)").arg(value, name);
    if (name == u"--reply-timeout")
        parsed.bounds.replyTimeoutMs = int(*ms);
    else
        parsed.bounds.replyTotalMs = *ms;
    return {};
}

} // namespace

std::optional<qint64> durationMs(const QString& text)
{
    return UnitQuantities::durationMs(text);
}

std::optional<qint64> sizeInBytes(const QString& text)
{
    return UnitQuantities::sizeInBytes(text);
}

QString helpText()
{
    return QStringLiteral(
        "Usage: mailsonde [options]\n"
        "       mailsonde --batch --login LOGIN [options] [--script FILE]\n"
        "A POP3 test client. The options fill the window's boxes; the password is typed into\n"
        "the window, or in batch mode read from a file or standard input, and is never taken\n"
        "from the command line.\n"
        "\n"
        "  --host HOST           the server's name or address (IPv6 with or without brackets)\n"
        "  --port PORT           the server's port: 1 to 65535, pop3 (110) or pop3s (995)\n"
        "  --login LOGIN         the login sent in the user command\n"
        "  --tls MODE            none, implicit (POP3S) or stls (STLS after the greeting)\n"
        "  --auth METHOD         the login method: user (the default), apop, plain, login,\n"
        "                        cram-md5, scram-sha-256, xoauth2, oauthbearer (both take an\n"
        "                        access token in the password box) or auto (the strongest the\n"
        "                        server offers that may be used on this connection)\n"
        "  --reply-timeout TIME  end a reply wait after this long without a byte (default 60s)\n"
        "  --reply-total TIME    end a reply still arriving after this long (default 5m)\n"
        "  --reply-limit SIZE    end a reply larger than this (default 1G)\n"
        "  --charset SET         the transcript's character set: utf-8 (the default),\n"
        "                        windows-1251, koi8-r, windows-1252 or iso-8859-1\n"
        "  --times               add each command's times after its end line\n"
        "  --no-settings         neither read nor save the remembered settings of the window\n"
        "\n"
        "Batch mode, without a window or a display:\n"
        "  --batch               connect, log in, run the script's commands, send QUIT and print\n"
        "                        the transcript on standard output (UTF-8); needs --login\n"
        "  --script FILE         the commands, one a line, # comments (default: standard input)\n"
        "  --password-file FILE  the password in its first line; the file must be yours and\n"
        "                        closed to others (chmod 600). Without it, the password is read\n"
        "                        from standard input when --script is given\n"
        "  --ca-file FILE        trust the authorities in FILE (PEM) too\n"
        "  --accept-any-certificate  take a certificate that fails the check (said in the\n"
        "                        transcript)\n"
        "Exit status in batch mode: 0 every reply was +OK, 1 a command got -ERR, 2 a usage\n"
        "error, 3 the connection, TLS or the login failed, 4 a reply bound was reached; the\n"
        "highest that applies.\n"
        "\n"
        "  --help                show this text and exit\n"
        "  --version             show the version and exit\n"
        "TIME is a number with ms, s (the default) or m; SIZE a number of bytes with K, M or G.\n");
}

QString versionText()
{
    return QStringLiteral("mailsonde " MAILSONDE_VERSION "\n");
}

Parsed parse(const QStringList& arguments)
{
    Parsed parsed;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString name = arguments.at(i);
        QString value;
        const qsizetype equals = name.indexOf(u'=');
        const bool inline_ = name.startsWith(u"--") && equals > 0;
        if (inline_) {
            value = name.mid(equals + 1);
            name = name.left(equals);
        }
        if (name == u"--help" || name == u"-h") {
            parsed.helpRequested = true;
            continue;
        }
        if (name == u"--version") {
            parsed.versionRequested = true;
            continue;
        }
        if (name == u"--no-settings") {
            if (inline_) {
                parsed.error = QStringLiteral("The option --no-settings takes no value");
                return parsed;
            }
            parsed.noSettings = true;
            continue;
        }
        if (namesPassword(name)) {
            parsed.error = QStringLiteral(
                "Mailsonde takes no password on the command line, where every user of this "
                "machine can read it: type it into the password box, or in batch mode give "
                "--password-file FILE");
            return parsed;
        }
        if (flagOptions().contains(name)) {
            if (inline_) {
                parsed.error = QStringLiteral("The option %1 takes no value").arg(name);
                return parsed;
            }
            applyFlag(name, parsed);
            continue;
        }
        if (!optionsWithValue().contains(name)) {
            parsed.error = QStringLiteral("Unknown option '%1'").arg(name);
            return parsed;
        }
        if (!inline_) {
            if (i + 1 >= arguments.size()) {
                parsed.error = QStringLiteral("The option %1 needs a value").arg(name);
                return parsed;
            }
            value = arguments.at(++i);
        }
        parsed.error = apply(name, value, parsed);
        if (!parsed.error.isEmpty())
            return parsed;
    }
    parsed.error = checkModes(parsed);
    return parsed;
}

BatchSettings batchSettings(const Parsed& parsed)
{
    BatchSettings settings;
    settings.tls = parsed.fields.tls.value_or(TlsMode::None);
    settings.host = parsed.fields.host.value_or(QStringLiteral(MAILSONDE_DEFAULT_HOST));
    settings.port = parsed.fields.port.value_or(
        settings.tls == TlsMode::Implicit ? QStringLiteral("995") : QStringLiteral("110"));
    settings.login = parsed.fields.login.value_or(QString());
    settings.method = parsed.fields.method.value_or(LoginMethod::User);
    settings.bounds = parsed.bounds;
    settings.charset = parsed.run.charset.value_or(TextCharset::Utf8);
    settings.showTimes = parsed.run.showTimes;
    settings.scriptFile = parsed.run.scriptFile;
    settings.passwordFile = parsed.run.passwordFile;
    settings.caFile = parsed.run.caFile.value_or(QString());
    settings.acceptAnyCertificate = parsed.run.acceptAnyCertificate;
    return settings;
}

} // namespace CommandLineOptions
