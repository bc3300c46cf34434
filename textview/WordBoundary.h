#pragma once

#include <QString>

// Where words begin and end in a stretch of shown text, for the word moves (Ctrl+Left and
// Ctrl+Right) and double-click selection of a text view. A word is a run of letters, digits and
// underscores; a line break, a space and a punctuation mark each end one. The view hands in the
// text around the position, so the functions never see more than a bounded stretch. Positions
// are cells, as the views place characters: a character beyond U+FFFF, two UTF-16 units in
// Text, is one position.

// The start of the word at or after the gap after the current one: what Ctrl+Right moves to.
qsizetype NextWordStart(const QString& Text, qsizetype From);
// The start of the word before From: what Ctrl+Left moves to.
qsizetype PreviousWordStart(const QString& Text, qsizetype From);
// The word that a double-click at At selects, as [*Start, *End): a word, a run of blanks, or a
// single other character.
void WordAt(const QString& Text, qsizetype At, qsizetype* Start, qsizetype* End);
