#pragma once

#include "ByteMatcher.h"
#include "LogEncoding.h"

#include <QString>

#include <array>

// What the find bar looks for, made into bytes once per character set: typed text is encoded as
// each set writes it (so an entry is searched in the set it is shown in), hex input is the same
// bytes for every set.
//
// A refused input is told by a kind, not in words: the words are the find bar's, which speaks the
// window's language, and this library stays free of widgets and of the translations' contexts.
class SearchQuery
{
public:
    enum class Error
    {
        None,
        NotHexPairs
    };

    SearchQuery() = default;
    // Hex input is pairs of hex digits; blanks, "-" and ":" between them are ignored, as are a
    // leading "0x" on a pair group.
    SearchQuery(const QString& Text, bool Hex, bool MatchCase);

    bool isHex() const { return hex_; }
    // False for empty input and for hex input that is not pairs of hex digits (see error()).
    bool isValid() const { return valid_; }
    // Why the input was refused; None for a valid query and for empty input.
    Error error() const { return error_; }
    // The matcher for the entries of Encoding; empty when the text cannot be written in it.
    const ByteMatcher& matcher(LogEncoding Encoding) const
    {
        return matchers_[hex_ ? 0 : size_t(Encoding)];
    }
    // The most bytes a match takes in any set.
    qsizetype maxLength() const { return maxLength_; }

private:
    bool hex_ = false;
    bool valid_ = false;
    Error error_ = Error::None;
    std::array<ByteMatcher, 5> matchers_;
    qsizetype maxLength_ = 0;
};
