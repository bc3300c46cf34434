#include "WordBoundary.h"

#include <QList>

#include <algorithm>

namespace {

enum class Kind
{
    Word,
    Blank,
    Other,
    LineBreak
};

Kind kindOf(char32_t c)
{
    if (c == U'\n')
        return Kind::LineBreak;
    if (QChar::isLetterOrNumber(c) || c == U'_' || QChar::isMark(c))
        return Kind::Word;
    if (QChar::isSpace(c))
        return Kind::Blank;
    return Kind::Other;
}

// The text as one character per cell: a surrogate pair is one character, as the views show it
// in one cell, and a lone surrogate is one as well.
class Cells
{
public:
    explicit Cells(const QString& text) : characters_(text.toUcs4()) {}
    qsizetype size() const { return characters_.size(); }
    Kind kindAt(qsizetype cell) const { return kindOf(char32_t(characters_.at(cell))); }

private:
    QList<uint> characters_;
};

} // namespace

qsizetype NextWordStart(const QString& Text, qsizetype From)
{
    const Cells text(Text);
    const qsizetype size = text.size();
    qsizetype p = std::clamp<qsizetype>(From, 0, size);
    if (p >= size)
        return size;
    const Kind first = text.kindAt(p);
    // A line break is a stop of its own, as in text editors: the next move goes into the next line.
    if (first == Kind::LineBreak)
        return p + 1;
    while (p < size && text.kindAt(p) == first && first != Kind::Blank)
        ++p;
    while (p < size && text.kindAt(p) == Kind::Blank)
        ++p;
    return p;
}

qsizetype PreviousWordStart(const QString& Text, qsizetype From)
{
    const Cells text(Text);
    qsizetype p = std::clamp<qsizetype>(From, 0, text.size());
    while (p > 0 && text.kindAt(p - 1) == Kind::Blank)
        --p;
    if (p == 0)
        return 0;
    const Kind kind = text.kindAt(p - 1);
    if (kind == Kind::LineBreak)
        return p - 1;
    while (p > 0 && text.kindAt(p - 1) == kind)
        --p;
    return p;
}

void WordAt(const QString& Text, qsizetype At, qsizetype* Start, qsizetype* End)
{
    const Cells text(Text);
    const qsizetype size = text.size();
    qsizetype at = std::clamp<qsizetype>(At, 0, size);
    if (at == size || text.kindAt(at) == Kind::LineBreak) {
        // Past the end of a line, the word that ends there.
        if (at > 0 && text.kindAt(at - 1) == Kind::Word)
            --at;
        else {
            *Start = at;
            *End = at;
            return;
        }
    }
    const Kind kind = text.kindAt(at);
    qsizetype start = at;
    qsizetype end = at + 1;
    if (kind != Kind::Other) {
        while (start > 0 && text.kindAt(start - 1) == kind)
            --start;
        while (end < size && text.kindAt(end) == kind)
            ++end;
    }
    *Start = start;
    *End = end;
}
