#include "WordBoundary.h"

#include <algorithm>

namespace {

enum class Kind
{
    Word,
    Blank,
    Other,
    LineBreak
};

Kind kindOf(QChar c)
{
    if (c == u'\n')
        return Kind::LineBreak;
    if (c.isLetterOrNumber() || c == u'_' || c.isMark())
        return Kind::Word;
    if (c.isSpace())
        return Kind::Blank;
    return Kind::Other;
}

} // namespace

qsizetype NextWordStart(const QString& Text, qsizetype From)
{
    const qsizetype size = Text.size();
    qsizetype p = std::clamp<qsizetype>(From, 0, size);
    if (p >= size)
        return size;
    const Kind first = kindOf(Text.at(p));
    // A line break is a stop of its own, as in text editors: the next move goes into the next line.
    if (first == Kind::LineBreak)
        return p + 1;
    while (p < size && kindOf(Text.at(p)) == first && first != Kind::Blank)
        ++p;
    while (p < size && kindOf(Text.at(p)) == Kind::Blank)
        ++p;
    return p;
}

qsizetype PreviousWordStart(const QString& Text, qsizetype From)
{
    qsizetype p = std::clamp<qsizetype>(From, 0, Text.size());
    while (p > 0 && kindOf(Text.at(p - 1)) == Kind::Blank)
        --p;
    if (p == 0)
        return 0;
    const Kind kind = kindOf(Text.at(p - 1));
    if (kind == Kind::LineBreak)
        return p - 1;
    while (p > 0 && kindOf(Text.at(p - 1)) == kind)
        --p;
    return p;
}

void WordAt(const QString& Text, qsizetype At, qsizetype* Start, qsizetype* End)
{
    const qsizetype size = Text.size();
    qsizetype at = std::clamp<qsizetype>(At, 0, size);
    if (at == size || kindOf(Text.at(at)) == Kind::LineBreak) {
        // Past the end of a line, the word that ends there.
        if (at > 0 && kindOf(Text.at(at - 1)) == Kind::Word)
            --at;
        else {
            *Start = at;
            *End = at;
            return;
        }
    }
    const Kind kind = kindOf(Text.at(at));
    qsizetype start = at;
    qsizetype end = at + 1;
    if (kind != Kind::Other) {
        while (start > 0 && kindOf(Text.at(start - 1)) == kind)
            --start;
        while (end < size && kindOf(Text.at(end)) == kind)
            ++end;
    }
    *Start = start;
    *End = end;
}
