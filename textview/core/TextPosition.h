#pragma once

#include <QtGlobal>

#include <compare>

// Positions in a text view are 64-bit, because a log or a transcript may hold more characters
// than an int can count. Byte offsets, character and cell offsets, line and row numbers and
// columns are all plain integers underneath, and mixing them up is an easy mistake that compiles
// silently; giving each its own type with explicit construction turns such a mix-up into a
// compile error. One tagged template keeps the types identical in behaviour without repeating the
// operators. Both programs use this one header, so a position handed from a model to the shared
// view keeps its type on the way.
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
struct ByteOffsetTag;
struct CellOffsetTag;
struct RowNumberTag;

// A character position over the whole text of the log; every line counts its characters plus
// one line break.
using CharOffset = TextPosition<CharOffsetTag>;
// A line number over the whole text, from 0.
using LineIndex = TextPosition<LineIndexTag>;
// A character position within one line, from 0.
using Column = TextPosition<ColumnTag>;
// A position in stored bytes, from 0.
using ByteOffset = TextPosition<ByteOffsetTag>;
// A position in shown text, counted in grid cells over the whole text; the end of each line
// counts as one cell, where a selected line break is painted.
using CellOffset = TextPosition<CellOffsetTag>;
// A screen row over the whole text, from 0.
using RowNumber = TextPosition<RowNumberTag>;
