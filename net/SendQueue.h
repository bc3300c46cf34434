#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <deque>

// The bytes a socket has accepted from its owner and not yet handed to the system.
//
// The queue keeps the caller's arrays as they are, with an offset into the front one. QByteArray
// is implicitly shared, so queuing a large payload costs no copy; one growing array that every
// send appends to was rejected because it copies each payload once more and has to move the
// unsent rest down after every partial write.
//
// An array that continues the last one queued in the same storage (the lines of one read, which
// share one copy of it) lengthens that entry instead of adding one. A line-mode relay queues
// thousands of such lines per read; as entries of their own they would cost the system one
// element of the vectored write each, and copying many short elements costs it several times
// what one long one does. Such a join takes no reference of its own, so it costs no more than
// the comparison.
class SendQueue
{
public:
    void push(const QByteArray& data);
    bool isEmpty() const { return chunks_.empty(); }
    qint64 size() const { return size_; }

    // The unsent bytes of the front array; empty when the queue is empty.
    QByteArrayView front() const;
    // Fills parts with the unsent bytes of the first arrays, at most maxParts of them, in order,
    // and returns how many it filled; a vectored write then hands many small arrays to the
    // system in one call.
    int gather(QByteArrayView* parts, int maxParts) const;
    // Marks count bytes of the front as handed to the system.
    void consume(qint64 count);
    void clear();

private:
    std::deque<QByteArray> chunks_;
    qsizetype offset_ = 0;
    qint64 size_ = 0;
};
