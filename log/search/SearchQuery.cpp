#include "SearchQuery.h"

#include <QRegularExpression>

#include <algorithm>

SearchQuery::SearchQuery(const QString& Text, bool Hex, bool MatchCase) : hex_(Hex)
{
    if (Text.isEmpty())
        return;
    if (Hex) {
        QString digits = Text;
        digits.replace(QStringLiteral("0x"), QString(), Qt::CaseInsensitive);
        digits.remove(QRegularExpression(QStringLiteral("[\\s:-]")));
        const bool hexOnly = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) {
            const char16_t u = c.unicode();
            return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        });
        if (digits.isEmpty() || !hexOnly || digits.size() % 2 != 0) {
            error_ = Error::NotHexPairs;
            return;
        }
        SearchUnits units;
        for (const char b : QByteArray::fromHex(digits.toLatin1()))
            units.push_back({QByteArray(1, b)});
        matchers_[0] = ByteMatcher(std::move(units));
        maxLength_ = matchers_[0].maxLength();
        valid_ = true;
        return;
    }
    for (const LogEncoding encoding : AllLogEncodings()) {
        ByteMatcher& matcher = matchers_[size_t(encoding)];
        matcher = ByteMatcher(EncodeSearchText(encoding, Text, MatchCase));
        maxLength_ = std::max(maxLength_, matcher.maxLength());
    }
    valid_ = true;
}
