#pragma once

#include "LogEncoding.h"

#include <QtGlobal>

#include <array>
#include <vector>

// Finds a search text in raw bytes: a sequence of units, each of which matches any one of a few
// byte strings (the forms of one character, or one byte of a hex search).
//
// Design. The forms of a unit are the encodings of distinct characters, and no UTF-8 sequence is
// a prefix of another's, so at any position at most one form of a unit can match: a match is
// checked unit by unit without backtracking, and a position has at most one match length. The
// scan looks for the possible first bytes only (with memchr when there is just one), so a text
// that is absent costs little more than reading the bytes once. The rejected alternative, folding
// the bytes to one case before comparing, works only for single-byte sets: in UTF-8 the cases of
// a letter may differ in length and in their leading byte.
class ByteMatcher
{
public:
    ByteMatcher() = default;
    explicit ByteMatcher(SearchUnits Units);

    bool isEmpty() const { return units_.empty(); }
    // The most bytes a match can take.
    qsizetype maxLength() const { return maxLength_; }
    // The length of the match that begins at P in Bytes[0, Size), 0 for none; a match that would
    // need bytes past Size is none.
    qsizetype matchAt(const char* Bytes, qsizetype Size, qsizetype P) const;
    // The first (or last) P in [From, To) at which a match begins, -1 for none; its length in
    // *Length.
    qsizetype findFirst(const char* Bytes, qsizetype Size, qsizetype From, qsizetype To,
                        qsizetype* Length) const;
    qsizetype findLast(const char* Bytes, qsizetype Size, qsizetype From, qsizetype To,
                       qsizetype* Length) const;

private:
    SearchUnits units_;
    // When every form is one byte (an 8-bit set, hex input, ASCII text in UTF-8), the bytes each
    // position accepts, so that a candidate is checked with one look-up per byte.
    bool singleBytes_ = true;
    std::vector<std::array<bool, 256>> accepts_;
    qsizetype maxLength_ = 0;
    std::array<bool, 256> first_{};
    int firstCount_ = 0;
    unsigned char onlyFirst_ = 0;
};
