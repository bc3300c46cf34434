#include "ServicePort.h"

#include "ApplicationError.h"
#include "StrToInt.h"

namespace {

struct ServiceName
{
    const char* name;
    int port;
};

constexpr ServiceName KnownServices[] = {
    {"pop3", 110},
    {"pop3s", 995},
};

} // namespace

std::optional<int> portFromText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;

    bool allDigits = true;
    for (const QChar c : trimmed)
        allDigits = allDigits && c >= u'0' && c <= u'9';
    if (allDigits) {
        // Five digits at most, so that a long run of zeros or digits cannot overflow; leading
        // zeros are still accepted within that length.
        if (trimmed.size() > 5)
            return std::nullopt;
        const int port = trimmed.toInt();
        if (port < 1 || port > 65535)
            return std::nullopt;
        return port;
    }

    for (const ServiceName& service : KnownServices) {
        if (trimmed.compare(QLatin1StringView(service.name), Qt::CaseInsensitive) == 0)
            return service.port;
    }
    return std::nullopt;
}

int portToConnectTo(const QString& text)
{
    if (const std::optional<int> port = portFromText(text))
        return *port;
    // No integer at all gives the conversion's own error; an integer out of range, this one.
    StrToInt(text);
    throw ApplicationError(
        QT_TRANSLATE_NOOP("ApplicationError",
                          "'%1' is not a port to connect to: a port is a number from 1 to 65535"),
        {text});
}
