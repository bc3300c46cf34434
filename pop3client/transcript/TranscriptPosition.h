#pragma once

#include <QtGlobal>

#include <compare>

// Positions in the transcript are 64-bit, since a transcript may hold more than an int counts.
// Byte offsets into the stored bytes, shown cells and screen rows are all plain integers
// underneath, and mixing them up compiles silently; a type of its own for each turns such a
// mix-up into a compile error. One tagged template keeps their behaviour identical.
template <class Tag> struct TranscriptPosition
{
    qint64 value = 0;

    constexpr TranscriptPosition() = default;
    constexpr explicit TranscriptPosition(qint64 v) : value(v) {}

    constexpr auto operator<=>(const TranscriptPosition&) const = default;

    constexpr TranscriptPosition operator+(qint64 n) const { return TranscriptPosition(value + n); }
    constexpr TranscriptPosition operator-(qint64 n) const { return TranscriptPosition(value - n); }
    constexpr qint64 operator-(TranscriptPosition other) const { return value - other.value; }
};

struct ByteOffsetTag;
struct CellOffsetTag;
struct RowNumberTag;

// A position in the stored bytes, from 0.
using ByteOffset = TranscriptPosition<ByteOffsetTag>;
// A position in the shown text, counted in grid cells over the whole transcript; the end of each
// line counts as one cell, where a selected line break is painted.
using CellOffset = TranscriptPosition<CellOffsetTag>;
// A screen row over the whole transcript, from 0.
using RowNumber = TranscriptPosition<RowNumberTag>;
