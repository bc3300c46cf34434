#include "SearchWindow.h"

#include <algorithm>

char* SearchWindow::append(qsizetype Entry, qint64 Offset, qsizetype Count)
{
    const qsizetype at = size();
    const bool continues = !pieces_.empty() && pieces_.back().entry == Entry &&
                           pieces_.back().offset + (at - pieces_.back().at) == Offset;
    if (!continues)
        pieces_.push_back(Piece{at, Entry, Offset});
    bytes_.resize(size_t(at + Count));
    return bytes_.data() + at;
}

void SearchWindow::prepend(const SearchWindow& Earlier)
{
    if (Earlier.isEmpty())
        return;
    const qsizetype shift = Earlier.size();
    bytes_.insert(bytes_.begin(), Earlier.bytes_.begin(), Earlier.bytes_.end());
    for (Piece& piece : pieces_)
        piece.at += shift;
    std::vector<Piece> pieces = Earlier.pieces_;
    for (const Piece& piece : pieces_) {
        const Piece& back = pieces.back();
        if (back.entry == piece.entry && back.offset + (piece.at - back.at) == piece.offset)
            continue;
        pieces.push_back(piece);
    }
    pieces_ = std::move(pieces);
}

void SearchWindow::keepFrom(qsizetype At)
{
    if (At <= 0)
        return;
    if (At >= size()) {
        clear();
        return;
    }
    const DataPosition first = locate(At);
    bytes_.erase(bytes_.begin(), bytes_.begin() + At);
    auto firstKept = std::upper_bound(pieces_.begin(), pieces_.end(), At,
                                      [](qsizetype at, const Piece& p) { return at < p.at; });
    pieces_.erase(pieces_.begin(), firstKept);
    for (Piece& piece : pieces_)
        piece.at -= At;
    pieces_.insert(pieces_.begin(), Piece{0, first.entry, first.offset});
}

void SearchWindow::keepTo(qsizetype At)
{
    if (At >= size())
        return;
    if (At <= 0) {
        clear();
        return;
    }
    bytes_.resize(size_t(At));
    while (!pieces_.empty() && pieces_.back().at >= At)
        pieces_.pop_back();
}

DataPosition SearchWindow::locate(qsizetype At) const
{
    auto after = std::upper_bound(pieces_.begin(), pieces_.end(), At,
                                  [](qsizetype at, const Piece& p) { return at < p.at; });
    const Piece& piece = *(after - 1);
    return DataPosition{piece.entry, piece.offset + (At - piece.at)};
}
