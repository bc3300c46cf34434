#include "ApopDigest.h"

#include "CryptoDigest.h"

namespace ApopDigest {

std::optional<QByteArray> timestampOf(QByteArrayView greeting)
{
    qsizetype lineEnd = greeting.indexOf('\n');
    if (lineEnd < 0)
        lineEnd = greeting.size();
    const QByteArrayView line = greeting.first(lineEnd);
    for (qsizetype open = line.indexOf('<'); open >= 0; open = line.indexOf('<', open + 1)) {
        const qsizetype close = line.indexOf('>', open);
        if (close < 0)
            return std::nullopt;
        const QByteArrayView candidate = line.sliced(open, close - open + 1);
        bool printable = true;
        for (const char c : candidate)
            printable = printable && c > ' ' && c < 0x7f;
        if (printable && candidate.contains('@') && candidate.lastIndexOf('<') == 0)
            return candidate.toByteArray();
    }
    return std::nullopt;
}

QByteArray digest(QByteArrayView timestamp, QByteArrayView password)
{
    QByteArray input = timestamp.toByteArray();
    input += password;
    QByteArray result = CryptoDigest::hex(CryptoDigest::md5(input));
    input.fill('\0');
    return result;
}

} // namespace ApopDigest
