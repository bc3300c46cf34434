#pragma once

#include <QtGlobal>

#include <vector>

// Prefix sums over a growing array of numbers that change one at a time (a Fenwick tree): adding
// to one element, appending zeros and the sum of the first N elements each cost O(log size).
//
// Word wrap keeps, per block of entries, how far its laid-out row count differs from the estimate,
// and needs the sum of those differences before any block on every row lookup. A plain array of
// running sums would make each change cost a pass over all later blocks; a sorted map of the
// changed blocks would make each sum a pass over the changed ones, which grows as the user
// scrolls through the log.
class PrefixSumTree
{
public:
    qsizetype size() const { return qsizetype(tree_.size()); }

    // The sum of elements 0 .. Count - 1.
    qint64 prefix(qsizetype Count) const
    {
        qint64 sum = 0;
        for (qsizetype i = Count; i > 0; i -= i & -i)
            sum += tree_[size_t(i - 1)];
        return sum;
    }

    void add(qsizetype Index, qint64 Value)
    {
        for (qsizetype i = Index + 1; i <= size(); i += i & -i)
            tree_[size_t(i - 1)] += Value;
    }

    // Appends zeros until there are Size elements.
    void grow(qsizetype Size)
    {
        while (size() < Size) {
            const qsizetype i = size() + 1;
            // Node i holds the sum of elements i - lowbit(i) .. i - 1, of which the new one is 0.
            const qint64 covered = prefix(i - 1) - prefix(i - (i & -i));
            tree_.push_back(covered);
        }
    }

    void clear() { tree_.clear(); }

private:
    std::vector<qint64> tree_;
};
