#include "UnitQuantities.h"

#include <QRegularExpression>

#include <limits>

namespace UnitQuantities {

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

std::optional<qint64> durationMs(const QString& Text)
{
    const std::optional<Number> number = numberWithUnit(Text);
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

std::optional<qint64> sizeInBytes(const QString& Text)
{
    const std::optional<Number> number = numberWithUnit(Text);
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

} // namespace UnitQuantities
