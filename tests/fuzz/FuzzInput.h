#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cstddef>
#include <cstdint>

// Reads a fuzzer's input as a sequence of small decisions followed by payload bytes. Running out of
// input is normal: every read then yields zeros or an empty view, so a target never needs to check
// the length itself and every prefix of an input is a valid input too.
class FuzzInput
{
public:
    FuzzInput(const uint8_t* Data, size_t Size)
        : data_(reinterpret_cast<const char*>(Data)), size_(Size)
    {
    }

    bool atEnd() const { return pos_ >= size_; }
    size_t remaining() const { return size_ - pos_; }

    uint8_t byte() { return atEnd() ? 0 : static_cast<uint8_t>(data_[pos_++]); }

    uint16_t word()
    {
        const uint16_t high = byte();
        return uint16_t(high << 8 | byte());
    }

    // The next Count bytes, or fewer at the end of the input.
    QByteArrayView take(size_t Count)
    {
        const size_t n = std::min(Count, remaining());
        const QByteArrayView view(data_ + pos_, qsizetype(n));
        pos_ += n;
        return view;
    }

    QByteArrayView rest() { return take(remaining()); }

private:
    const char* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Ends the run with a message that libFuzzer and the replay driver both report as a failure.
[[noreturn]] void FuzzFail(const char* What);

inline void FuzzCheck(bool Condition, const char* What)
{
    if (!Condition)
        FuzzFail(What);
}
