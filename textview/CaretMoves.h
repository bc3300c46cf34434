#pragma once

#include "TextModel.h"

#include <Qt>

#include <optional>

// Where the caret keys of a text view take the caret, worked out over the model's rows alone:
// the arrows, Ctrl with Left and Right for words, Up and Down keeping a goal column, the page keys,
// Home and End of a row and, with Ctrl, of the text. The view applies the move: it scrolls, moves
// the caret and keeps the selection's anchor when the move extends it. Keeping these rules apart
// from the widget lets the view stay with painting, scrolling and events; computing them inside
// the key handler, as before, tied every rule to the widget's state.
//
// Where a wrapped line goes on, one position is both the end of a row and the start of the next;
// a caret keeps which of the two it shows (AtRowEnd), so that Home and End stay on its row.
class CaretMoves
{
public:
    // How far a word move or a double-click looks for the word's edge.
    static constexpr qint64 kWordReach = 1024;

    struct Caret
    {
        CharOffset offset;
        bool atRowEnd = false;
        // The column that Up and Down keep, -1 for the caret's own.
        qint64 goalColumn = -1;
    };

    struct Move
    {
        Caret to;
        bool extend = false;
        // A page move takes the view along by the same distance, as text views do.
        qint64 scrollRows = 0;
    };

    CaretMoves(const TextModel& Model, int VisibleRows) : model_(Model), visibleRows_(VisibleRows)
    {
    }

    // The move that Key with Modifiers makes from From, or none for a key that moves nothing.
    std::optional<Move> forKey(int Key, Qt::KeyboardModifiers Modifiers, const Caret& From) const;

    // The position at Column of Row; past the row's end, its end. AtRowEnd tells whether that end
    // is where the line goes on in the next row, so that the caret stays on this row.
    CharOffset inRow(qint64 Row, qint64 Column, bool* AtRowEnd = nullptr) const;
    // The row a caret shows on, and its column there.
    qint64 rowOf(const Caret& At, qint64* Column = nullptr) const;
    // The word that a double-click at At selects, as [*Start, *End).
    void wordAt(CharOffset At, CharOffset* Start, CharOffset* End) const;

private:
    Move byRows(qint64 Rows, const Caret& From) const;
    CharOffset byWord(bool Forward, CharOffset From) const;

    const TextModel& model_;
    int visibleRows_;
};
