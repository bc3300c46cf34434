#include "FaultSettings.h"

#include "GroupedNumber.h"
#include "UnitQuantities.h"

#include <QByteArrayList>

#include <cctype>
#include <limits>

namespace {

QByteArray delayText(qint64 ms)
{
    if (ms % 1000 == 0)
        return GroupedNumber(ms / 1000) + " s";
    return GroupedNumber(ms) + " ms";
}

QByteArray rateText(qint64 bytesPerSecond)
{
    return GroupedNumber(bytesPerSecond) + " bytes/s";
}

// "delay 200 ms both ways", or one phrase per way when they differ.
void addPerWay(QByteArrayList& parts, const QByteArray& what, qint64 up, qint64 down,
               QByteArray (*text)(qint64))
{
    if (up > 0 && up == down) {
        parts << what + ' ' + text(up) + " both ways";
        return;
    }
    if (up > 0)
        parts << what + ' ' + text(up) + " local to remote";
    if (down > 0)
        parts << what + ' ' + text(down) + " remote to local";
}

} // namespace

QByteArray FaultSettings::Describe() const
{
    if (!any())
        return QByteArrayLiteral("No faults.");
    QByteArrayList parts;
    addPerWay(parts, "delay", upstream.delayMs, downstream.delayMs, delayText);
    addPerWay(parts, "rate", upstream.bytesPerSecond, downstream.bytesPerSecond, rateText);
    if (resetAfterBytes > 0)
        parts << "reset after " + GroupedNumber(resetAfterBytes) + " bytes";
    if (upstream.stall)
        parts << QByteArrayLiteral("the local side is not read");
    if (downstream.stall)
        parts << QByteArrayLiteral("the remote side is not read");
    QByteArray sentence = parts.join("; ") + '.';
    sentence[0] = char(std::toupper(uchar(sentence[0])));
    return sentence;
}

QString ApplyFaultOption(const QString& Name, const QString& Value, FaultSettings& Faults)
{
    if (Name == u"delay") {
        const auto ms = UnitQuantities::durationMs(Value);
        if (!ms || *ms > std::numeric_limits<int>::max())
            return QStringLiteral("--delay: \"%1\" is not a time (e.g. 200ms, 2s, 1m)").arg(Value);
        Faults.upstream.delayMs = Faults.downstream.delayMs = *ms;
        return {};
    }
    if (Name == u"rate") {
        const auto bytes = UnitQuantities::sizeInBytes(Value);
        if (!bytes)
            return QStringLiteral("--rate: \"%1\" is not a size per second (e.g. 64K, 1M)")
                .arg(Value);
        Faults.upstream.bytesPerSecond = Faults.downstream.bytesPerSecond = *bytes;
        return {};
    }
    if (Name == u"reset-after") {
        const auto bytes = UnitQuantities::sizeInBytes(Value);
        if (!bytes)
            return QStringLiteral("--reset-after: \"%1\" is not a size (e.g. 1000, 64K, 1M)")
                .arg(Value);
        Faults.resetAfterBytes = *bytes;
        return {};
    }
    if (Name == u"stall") {
        const QString side = Value.trimmed();
        if (side == u"local")
            Faults.upstream.stall = true;
        else if (side == u"remote")
            Faults.downstream.stall = true;
        else
            return QStringLiteral("--stall: \"%1\" is not local or remote").arg(Value);
        return {};
    }
    return QStringLiteral("--%1 is not a fault").arg(Name);
}
