#pragma once

#include <QChar>
#include <QtGlobal>

#include <vector>

// Where the rows of one line break under word wrap on a grid of Columns cells, as a pure function
// of the line's characters.
//
// A row breaks after the last blank that fits into it, so words and the byte pairs of a dump line
// stay whole; a run without blanks that is longer than a row breaks at the row's end. Blanks
// that begin right after a full row hang at the end of that row, past the grid's edge, instead of
// starting the next one, as in any text view: a row never begins with the blanks that ended the
// word before it, and the padding of a short dump line does not make a row of its own. Only
// U+0020 counts as a blank: every other character, marks included, is part of a word.

// The end (exclusive) of the row that starts at Start in the line Text of Length characters.
// Start < Length, Columns >= 1.
qint64 WordWrapRowEnd(const QChar* Text, qint64 Length, qint64 Start, qint64 Columns);

// Replaces Starts with the first column of every row of the line, in order; the first is 0, and
// an empty line has one row.
void WordWrapRowStarts(const QChar* Text, qint64 Length, qint64 Columns,
                       std::vector<qint64>& Starts);
