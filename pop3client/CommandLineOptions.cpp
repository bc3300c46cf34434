#include "CommandLineOptions.h"

#include <QRegularExpression>

#include <limits>

namespace CommandLineOptions {

namespace {

struct Number
{
    qint64 value = 0;
    QString unit;
};

std::optional<Number> numberWithUnit(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{1,15})\\s*([A-Za-z]*)\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return Number{match.captured(1).toLongLong(), match.captured(2).toLower()};
}

std::optional<qint64> scaled(qint64 value, qint64 factor)
{
    if (value > std::numeric_limits<qint64>::max() / factor)
        return std::nullopt;
    return value * factor;
}

} // namespace

std::optional<qint64> durationMs(const QString& text)
{
    const std::optional<Number> number = numberWithUnit(text);
    if (!number || number->value <= 0)
        return std::nullopt;
    if (number->unit == u"ms")
        return number->value;
    if (number->unit.isEmpty() || number->unit == u"s")
        return scaled(number->value, 1000);
    if (number->unit == u"m" || number->unit == u"min")
        return scaled(number->value, 60 * 1000);
    return std::nullopt;
}

std::optional<qint64> sizeInBytes(const QString& text)
{
    const std::optional<Number> number = numberWithUnit(text);
    if (!number || number->value <= 0)
        return std::nullopt;
    const QString unit = number->unit;
    if (unit.isEmpty() || unit == u"b")
        return number->value;
    if (unit == u"k" || unit == u"kib")
        return scaled(number->value, qint64(1) << 10);
    if (unit == u"m" || unit == u"mib")
        return scaled(number->value, qint64(1) << 20);
    if (unit == u"g" || unit == u"gib")
        return scaled(number->value, qint64(1) << 30);
    return std::nullopt;
}

QString helpText()
{
    return QStringLiteral(
        "Usage: mailsonde [options]\n"
        "  --reply-timeout TIME  end a reply wait after this long without a byte (default 60s)\n"
        "  --reply-total TIME    end a reply still arriving after this long (default 5m)\n"
        "  --reply-limit SIZE    end a reply larger than this (default 1G)\n"
        "  --help                show this text\n"
        "TIME is a number with ms, s (the default) or m; SIZE a number of bytes with K, M or G.\n");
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
        const bool known =
            name == u"--reply-timeout" || name == u"--reply-total" || name == u"--reply-limit";
        if (!known) {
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
        if (name == u"--reply-limit") {
            const std::optional<qint64> bytes = sizeInBytes(value);
            if (!bytes) {
                parsed.error =
                    QStringLiteral("'%1' is not a size for --reply-limit (e.g. 1G, 512M)")
                        .arg(value);
                return parsed;
            }
            parsed.bounds.replyLimitBytes = *bytes;
            continue;
        }
        const std::optional<qint64> ms = durationMs(value);
        // A wait is handed to the system in milliseconds as an int.
        if (!ms || *ms > std::numeric_limits<int>::max()) {
            parsed.error =
                QStringLiteral("'%1' is not a time for %2 (e.g. 60s, 500ms, 5m)").arg(value, name);
            return parsed;
        }
        if (name == u"--reply-timeout")
            parsed.bounds.replyTimeoutMs = int(*ms);
        else
            parsed.bounds.replyTotalMs = *ms;
    }
    return parsed;
}

} // namespace CommandLineOptions
