#include "PortText.h"

#include "SocketApi.h"

PortText PortText::resolve(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {Empty, 0};

    bool allDigits = true;
    for (QChar c : trimmed)
        allDigits = allDigits && c >= u'0' && c <= u'9';
    if (allDigits) {
        // Digits only, so the one way toUInt can fail is a value too large for its type.
        bool ok = false;
        const uint value = trimmed.toUInt(&ok);
        if (!ok || value > 65535)
            return {OutOfRange, 0};
        return {Ok, quint16(value)};
    }

    // A service name is printable ASCII without blanks. Anything else could not be in the
    // services database, and a NUL would cut the name short in the system's lookup, so that
    // "http" followed by a NUL and more would pass for "http".
    for (QChar c : trimmed) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return {Unknown, 0};
    }
    if (const auto port = SocketApi::serviceTcpPort(trimmed.toLatin1()))
        return {Ok, *port};
    return {Unknown, 0};
}

QString PortText::problem(const char* step, const QString& text) const
{
    const QLatin1String name(step);
    switch (status) {
    case Empty: {
        const int invalid = SocketApi::invalidArgumentError();
        return QStringLiteral("Error %1 in function %2: port not assigned\n%3")
            .arg(invalid)
            .arg(name)
            .arg(SocketApi::errorText(invalid));
    }
    case Unknown:
        return QStringLiteral("%1: unknown port \"%2\"").arg(name, text);
    case Ok:
    case OutOfRange:
        break;
    }
    return QStringLiteral("%1: port out of range \"%2\"").arg(name, text);
}
