#pragma once

#include <QtGlobal>

#include <memory>
#include <utility>
#include <vector>

// A growable array that never moves its elements: fixed-size blocks of 2^BlockBits elements, held
// by a vector of block pointers.
//
// The log keeps one record per entry for as long as the program runs, so its arrays reach many
// millions of elements. A std::vector grows by allocating twice the space and copying everything
// over in one step, which at that size stalls the one GUI thread for hundreds of milliseconds
// (and briefly needs three times the memory). Here growth allocates one more block; only the
// vector of block pointers is ever copied, and it is 2^BlockBits times shorter than the array.
// Indexing costs a shift and a mask. The rejected alternative, std::deque, has the same growth
// behaviour but leaves the block size to the library (512 bytes in libstdc++, which for a 32-byte
// record is a pointer per 16 elements) and offers no control over when blocks are released.
//
// Elements are default-constructed block by block; pop_back() assigns a default value to the
// last slot so that any resource it held is released at once.
template <class T, int BlockBits = 12> class SegmentedVector
{
public:
    static constexpr qsizetype kBlockSize = qsizetype(1) << BlockBits;

    qsizetype size() const { return size_; }
    bool empty() const { return size_ == 0; }

    T& operator[](qsizetype i) { return blocks_[size_t(i >> BlockBits)][size_t(i & kMask)]; }
    const T& operator[](qsizetype i) const
    {
        return blocks_[size_t(i >> BlockBits)][size_t(i & kMask)];
    }
    const T& back() const { return (*this)[size_ - 1]; }
    T& back() { return (*this)[size_ - 1]; }

    // Strong guarantee: when allocating a block fails (std::bad_alloc), nothing has changed.
    void push_back(T value)
    {
        if (size_ == qsizetype(blocks_.size()) * kBlockSize) {
            // The block is owned before the pointer vector may grow, so a failure of either leaks
            // nothing.
            std::unique_ptr<T[]> block(new T[size_t(kBlockSize)]);
            blocks_.push_back(std::move(block));
        }
        (*this)[size_] = std::move(value);
        ++size_;
    }

    void pop_back()
    {
        --size_;
        (*this)[size_] = T();
    }

    // Releases every block.
    void clear()
    {
        blocks_.clear();
        blocks_.shrink_to_fit();
        size_ = 0;
    }

    // std::upper_bound as an index: the first of the first Count elements for which
    // Less(Value, element) holds, or Count when there is none. The elements must be partitioned
    // by that test, as sorted cumulative numbers are.
    template <class V, class Less>
    qsizetype upperBound(const V& value, Less less, qsizetype count) const
    {
        qsizetype first = 0;
        while (count > 0) {
            const qsizetype half = count / 2;
            const qsizetype middle = first + half;
            if (!less(value, (*this)[middle])) {
                first = middle + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        return first;
    }

private:
    static constexpr qsizetype kMask = kBlockSize - 1;

    std::vector<std::unique_ptr<T[]>> blocks_;
    qsizetype size_ = 0;
};
