#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The two kinds of quantity that both programs take on their command lines and in their
// dialogs, written the same way everywhere: a time is a whole number with ms, s (the default) or
// m (also min); a size is a whole number of bytes with K, M or G (binary multiples, KiB, MiB and
// GiB accepted too, B for plain bytes). Case and blanks around the parts do not matter. Zero,
// negative numbers, fractions and a result beyond 64 bits are refused, so that a caller never
// has to tell "off" from a typing error: a quantity that is absent is simply not given.
namespace UnitQuantities {

std::optional<qint64> durationMs(const QString& Text);
std::optional<qint64> sizeInBytes(const QString& Text);

} // namespace UnitQuantities
