#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <utility>
#include <vector>

// Cuts a byte stream into lines that end with a line end (CR LF by default) and keeps the bytes
// after the last line end until their line is complete.
//
// The result must not depend on how the stream was split into reads, so the rules are those of
// a byte-by-byte assembly: each byte is appended to the held bytes; when they then end with the
// line end they form a complete line; otherwise, when they have grown past the limit, their
// first limit bytes become a chunk of their own, without a line end, and holding goes on with
// the rest. Nothing is ever discarded: the chunks joined give the stream back unchanged. A line
// of L bytes including its line end comes whole exactly when L <= limit + line end length - 1;
// a longer one comes as cut pieces of limit bytes and its end.
//
// Complete lines wait in a queue of separate arrays until they are taken. Keeping one array with
// an offset into it was rejected: the caller hands every line on as its own QByteArray anyway, and
// separate lines let a switch out of line mode rebuild the raw stream without rescanning. Short
// lines of one read are views of one array: the array the socket read into, when the caller
// hands it over, or else a single copy of the read, so that a read of thousands of lines costs at
// most one allocation rather than one per line; long ones are copied into arrays of their own. The
// queue is a vector read from a moving front and emptied when it has all been taken, so that once
// it has grown to a read's worth of lines, queuing a line allocates nothing; a deque would
// allocate and free a block for every few dozen lines.
class LineAssembler
{
public:
    explicit LineAssembler(QByteArray lineEnd = QByteArrayLiteral("\r\n"), int limit = 65536);

    void setLineEnd(const QByteArray& lineEnd);
    void setLimit(int limit) { limit_ = limit; }

    void feed(QByteArrayView data);
    // The same for bytes that lie in Storage, which short lines then share instead of a copy of
    // their own; the storage must not be written to while any line refers to it.
    void feed(QByteArrayView data, const QByteArray& storage);

    bool hasLine() const { return next_ < lines_.size(); }
    // Inline, as it runs once for every line a relay hands on.
    QByteArray takeLine()
    {
        if (!hasLine())
            return {};
        QByteArray line = std::move(lines_[next_++]);
        linesSize_ -= line.size();
        if (next_ == lines_.size())
            dropTaken();
        return line;
    }
    // The bytes held after the last complete line, which are not a line yet.
    QByteArray takeHeld();
    // Every complete line and the held bytes, in stream order, as one array.
    QByteArray takeAll();

    // Bytes in complete lines plus held bytes.
    qint64 size() const { return linesSize_ + held_.size(); }
    bool isEmpty() const { return size() == 0; }
    qint64 heldSize() const { return held_.size(); }
    // How many chunks were cut at the limit since construction.
    qint64 cuts() const { return cuts_; }
    void clear();

private:
    // The index in data just past a line end that starts in the held bytes and ends within the
    // first bytes of data, or -1.
    qsizetype boundaryLineEnd(QByteArrayView data) const;
    // The index of the first whole line end in data, or -1.
    qsizetype findLineEnd(QByteArrayView data) const;
    void feedFrom(QByteArrayView data, const QByteArray* storage);
    // Removes the lines before next_ from the vector.
    void dropTaken();

    // The most lines whose queue storage outlives the lines: a read of 256 KiB in lines of 64
    // bytes and more.
    static constexpr size_t kKeptLines = 4096;

    QByteArray lineEnd_;
    int limit_;
    QByteArray held_;
    std::vector<QByteArray> lines_;
    // The index in lines_ of the next line to take; the ones before it have been moved out.
    size_t next_ = 0;
    qint64 linesSize_ = 0;
    qint64 cuts_ = 0;
};
