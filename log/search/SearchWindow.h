#pragma once

#include <QtGlobal>

#include <compare>
#include <vector>

// A place in the data of the log: byte Offset of entry Entry. The end of a match is the place
// after its last byte, so its Offset may equal the entry's size.
struct DataPosition
{
    qsizetype entry = 0;
    qint64 offset = 0;
    auto operator<=>(const DataPosition&) const = default;
};

// Bytes of consecutive entries of one stream, gathered so that a match can be looked for across
// the entries' boundaries, with the place in the log that each byte came from.
class SearchWindow
{
public:
    const char* data() const { return bytes_.data(); }
    qsizetype size() const { return qsizetype(bytes_.size()); }
    bool isEmpty() const { return bytes_.empty(); }
    qsizetype firstEntry() const { return pieces_.front().entry; }
    qsizetype lastEntry() const { return pieces_.back().entry; }

    void clear()
    {
        bytes_.clear();
        pieces_.clear();
    }
    // Makes room for Count bytes of entry Entry from Offset at the end and returns where they go.
    char* append(qsizetype Entry, qint64 Offset, qsizetype Count);
    // Puts the bytes of Earlier in front of these.
    void prepend(const SearchWindow& Earlier);
    // Keeps the bytes from At on (or before At only).
    void keepFrom(qsizetype At);
    void keepTo(qsizetype At);
    // Where the byte at At came from.
    DataPosition locate(qsizetype At) const;
    // Where the match [At, At + Length) ends.
    DataPosition endOf(qsizetype At, qsizetype Length) const
    {
        const DataPosition last = locate(At + Length - 1);
        return DataPosition{last.entry, last.offset + 1};
    }

private:
    struct Piece
    {
        qsizetype at = 0;
        qsizetype entry = 0;
        qint64 offset = 0;
    };
    std::vector<char> bytes_;
    std::vector<Piece> pieces_;
};
