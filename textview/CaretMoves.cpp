#include "CaretMoves.h"

#include "WordBoundary.h"

#include <algorithm>
#include <cstdlib>

std::optional<CaretMoves::Move> CaretMoves::forKey(int Key, Qt::KeyboardModifiers Modifiers,
                                                   const Caret& From) const
{
    const bool extend = Modifiers & Qt::ShiftModifier;
    const bool control = Modifiers & Qt::ControlModifier;
    const CharOffset length = model_.textLength();
    const auto to = [&](CharOffset offset, bool atRowEnd = false) {
        return Move{Caret{std::clamp(offset, CharOffset(0), length), atRowEnd, -1}, extend, 0};
    };
    Move move;
    switch (Key) {
    case Qt::Key_Left:
        return to(control ? byWord(false, From.offset) : From.offset - 1);
    case Qt::Key_Right:
        return to(control ? byWord(true, From.offset) : From.offset + 1);
    case Qt::Key_Up:
        move = byRows(-1, From);
        break;
    case Qt::Key_Down:
        move = byRows(1, From);
        break;
    case Qt::Key_PageUp:
        move = byRows(-visibleRows_, From);
        break;
    case Qt::Key_PageDown:
        move = byRows(visibleRows_, From);
        break;
    case Qt::Key_Home:
        return to(control ? CharOffset(0) : inRow(rowOf(From), 0));
    case Qt::Key_End: {
        if (control)
            return to(length);
        const qint64 row = rowOf(From);
        bool atRowEnd = false;
        const CharOffset end = inRow(row, model_.row(row).length, &atRowEnd);
        return to(end, atRowEnd);
    }
    default:
        return std::nullopt;
    }
    move.extend = extend;
    return move;
}

CharOffset CaretMoves::inRow(qint64 Row, qint64 Column, bool* AtRowEnd) const
{
    const TextRow ref = model_.row(std::clamp<qint64>(Row, 0, model_.rowCount() - 1));
    if (AtRowEnd)
        *AtRowEnd = false;
    if (!ref.continues || Column < ref.length)
        return ref.start + std::clamp<qint64>(Column, 0, ref.length);
    // A row whose blanks hang past the grid's edge keeps the caret at the edge.
    const qint64 columns = model_.wrapColumns();
    if (columns > 0 && ref.length > columns)
        return ref.start + columns;
    if (AtRowEnd)
        *AtRowEnd = true;
    return ref.start + ref.length;
}

qint64 CaretMoves::rowOf(const Caret& At, qint64* Column) const
{
    return model_.rowOf(At.offset, Column, At.atRowEnd);
}

CaretMoves::Move CaretMoves::byRows(qint64 Rows, const Caret& From) const
{
    qint64 column = 0;
    const qint64 row = rowOf(From, &column);
    const qint64 goal = From.goalColumn < 0 ? column : From.goalColumn;
    const qint64 target = std::clamp<qint64>(row + Rows, 0, model_.rowCount() - 1);
    Move move;
    move.to.offset = inRow(target, goal, &move.to.atRowEnd);
    move.to.goalColumn = goal;
    if (std::abs(Rows) > 1)
        move.scrollRows = target - row;
    return move;
}

CharOffset CaretMoves::byWord(bool Forward, CharOffset From) const
{
    if (Forward) {
        const CharOffset to = std::min(model_.textLength(), From + kWordReach);
        return From + NextWordStart(model_.text(From, to), 0);
    }
    const CharOffset from = std::max(CharOffset(0), From - kWordReach);
    return from + PreviousWordStart(model_.text(from, From), From - from);
}

void CaretMoves::wordAt(CharOffset At, CharOffset* Start, CharOffset* End) const
{
    const CharOffset from = std::max(CharOffset(0), At - kWordReach);
    const CharOffset to = std::min(model_.textLength(), At + kWordReach);
    qsizetype start = 0;
    qsizetype end = 0;
    WordAt(model_.text(from, to), At - from, &start, &end);
    *Start = from + start;
    *End = from + end;
}
