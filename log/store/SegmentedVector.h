#pragma once

#include <QtGlobal>

#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

// A growable array that never moves its elements: fixed-size blocks of 2^BlockBits elements, held
// by a directory of 2^DirectoryBits block pointers that is allocated once and never grows.
//
// The log keeps one record per entry for as long as the program runs, so its arrays reach many
// millions of elements. A std::vector grows by allocating twice the space and copying everything
// over in one step, which at that size stalls the thread for hundreds of milliseconds (and
// briefly needs three times the memory). Here growth allocates one more block and stores its
// pointer in a slot of the directory that nobody has read yet, so nothing that exists is written
// again. That is also what lets a reader on another thread read the elements below a count that
// the writer has published (with release, read with acquire) while the writer appends above it:
// neither an element nor the directory it is found through changes under the reader. Indexing
// costs a shift and a mask. The rejected alternatives: a vector of block pointers (it moves when
// it grows, under a concurrent reader), and std::deque (the same, with the block size left to the
// library: 512 bytes in libstdc++, a pointer per 16 records of 32 bytes). The directory's size is
// the capacity; its untouched pages cost no memory.
//
// Elements are default-constructed block by block; pop_back() assigns a default value to the
// last slot so that any resource it held is released at once. One thread writes; clear() must
// not overlap any reader.
template <class T, int BlockBits = 12, int DirectoryBits = 16> class SegmentedVector
{
public:
    static constexpr qsizetype kBlockSize = qsizetype(1) << BlockBits;
    static constexpr qsizetype kCapacity = kBlockSize << DirectoryBits;

    SegmentedVector() = default;
    SegmentedVector(const SegmentedVector&) = delete;
    SegmentedVector& operator=(const SegmentedVector&) = delete;
    ~SegmentedVector() { clear(); }

    qsizetype size() const { return size_; }
    bool empty() const { return size_ == 0; }

    T& operator[](qsizetype i) { return directory_[size_t(i >> BlockBits)][size_t(i & kMask)]; }
    const T& operator[](qsizetype i) const
    {
        return directory_[size_t(i >> BlockBits)][size_t(i & kMask)];
    }
    const T& back() const { return (*this)[size_ - 1]; }
    T& back() { return (*this)[size_ - 1]; }

    // Strong guarantee: when allocating a block fails (std::bad_alloc) or the directory is full
    // (std::length_error), nothing has changed.
    void push_back(T value)
    {
        if (!directory_)
            directory_.reset(new T* [size_t(qsizetype(1) << DirectoryBits)] {});
        const auto block = size_t(size_ >> BlockBits);
        if (!directory_[block]) {
            if (size_ >= kCapacity)
                throw std::length_error("a segmented array is full");
            directory_[block] = new T[size_t(kBlockSize)];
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
        if (directory_) {
            for (qsizetype b = 0; b < (qsizetype(1) << DirectoryBits) && directory_[size_t(b)]; ++b)
                delete[] directory_[size_t(b)];
            directory_.reset();
        }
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

    std::unique_ptr<T*[]> directory_;
    qsizetype size_ = 0;
};
