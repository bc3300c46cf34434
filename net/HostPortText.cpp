#include "HostPortText.h"

#include "SocketApi.h"

namespace {

std::optional<HostPortText> refuse(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

std::optional<HostPortText> HostPortText::split(const QString& Text, bool PortRequired,
                                                QString* Error)
{
    const QString text = Text.trimmed();
    HostPortText result;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refuse(Error, QStringLiteral("\"%1\" has no closing bracket").arg(text));
        result.Host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        const auto address =
            SocketApi::parseNumericAddress(QLatin1Char('[') + result.Host + QLatin1Char(']'));
        if (!address)
            return refuse(
                Error,
                QStringLiteral("\"%1\" in brackets is not an IPv6 address").arg(result.Host));
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')) || rest.size() == 1)
                return refuse(
                    Error, QStringLiteral("\"%1\" after the brackets is not \":PORT\"").arg(rest));
            result.Port = rest.mid(1);
        }
    } else {
        const qsizetype colons = text.count(QLatin1Char(':'));
        if (colons == 1) {
            const qsizetype colon = text.indexOf(QLatin1Char(':'));
            result.Host = text.left(colon);
            result.Port = text.mid(colon + 1);
            if (result.Port.isEmpty())
                return refuse(Error,
                              QStringLiteral("\"%1\" has no port after the colon").arg(text));
        } else if (colons > 1) {
            if (PortRequired || !SocketApi::parseNumericAddress(text))
                return refuse(Error, QStringLiteral("\"%1\" is not of the form HOST:PORT (an IPv6 "
                                                    "address goes in brackets: [ADDRESS]:PORT)")
                                         .arg(text));
            result.Host = text;
        } else {
            result.Host = text;
        }
    }
    if (result.Host.trimmed().isEmpty())
        return refuse(
            Error,
            QStringLiteral("\"%1\" is not of the form HOST:PORT: it names no host").arg(text));
    if (PortRequired && result.Port.isEmpty())
        return refuse(Error, QStringLiteral("\"%1\" is not of the form HOST:PORT").arg(text));
    return result;
}
