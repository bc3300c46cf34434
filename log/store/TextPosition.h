#pragma once

#include <QtGlobal>

#include <compare>

// Positions in the log text are 64-bit, because a log may hold more characters than an int can
// count. Character offsets, line numbers and columns are all plain integers underneath, and mixing
// them up is an easy mistake that compiles silently; giving each its own type with explicit
// construction turns such a mix-up into a compile error. A tagged template keeps the three types
// identical in behaviour without repeating the operators.
template <class Tag> struct TextPosition
{
    qint64 value = 0;

    constexpr TextPosition() = default;
    constexpr explicit TextPosition(qint64 v) : value(v) {}

    constexpr auto operator<=>(const TextPosition&) const = default;

    constexpr TextPosition operator+(qint64 n) const { return TextPosition(value + n); }
    constexpr TextPosition operator-(qint64 n) const { return TextPosition(value - n); }
    constexpr qint64 operator-(TextPosition other) const { return value - other.value; }
};

struct CharOffsetTag;
struct LineIndexTag;
struct ColumnTag;

// A character position over the whole text; every line counts its characters plus one line break.
using CharOffset = TextPosition<CharOffsetTag>;
// A line number over the whole text, from 0.
using LineIndex = TextPosition<LineIndexTag>;
// A character position within one line, from 0.
using Column = TextPosition<ColumnTag>;
