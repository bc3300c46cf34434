#pragma once

#include <QByteArray>

#include <cstdint>
#include <cstring>

// A reproducible stream of pseudo-random bytes: the byte at each position depends only on the
// seed and the position, never on how the stream is taken in pieces, so a receiver's bytes can be
// checked against any prefix of what the sender meant to send. splitmix64 is used because it is
// fast enough to feed a relay at several GiB/s and needs no library.
class ByteStream
{
public:
    explicit ByteStream(uint64_t Seed) : state_(Seed) {}

    void fill(char* Out, int64_t Count)
    {
        while (Count > 0 && used_ < 8) {
            *Out++ = char(word_ >> (8 * used_++));
            --Count;
        }
        for (; Count >= 8; Count -= 8, Out += 8) {
            const uint64_t w = next();
            std::memcpy(Out, &w, 8);
        }
        if (Count > 0) {
            word_ = next();
            used_ = 0;
            while (Count-- > 0)
                *Out++ = char(word_ >> (8 * used_++));
        }
    }

    QByteArray take(int64_t Count)
    {
        QByteArray bytes(qsizetype(Count), Qt::Uninitialized);
        fill(bytes.data(), Count);
        return bytes;
    }

private:
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    uint64_t state_;
    uint64_t word_ = 0;
    int used_ = 8;
};

// Small random decisions (sizes, pauses, end styles), kept apart from the data streams so that a
// change of plan never changes the bytes.
class Dice
{
public:
    explicit Dice(uint64_t Seed) : stream_(Seed ^ 0xD1CE5EEDull) {}

    uint64_t next()
    {
        uint64_t v;
        stream_.fill(reinterpret_cast<char*>(&v), 8);
        return v;
    }
    // Uniform in [Low, High].
    int64_t between(int64_t Low, int64_t High)
    {
        return Low + int64_t(next() % uint64_t(High - Low + 1));
    }
    bool chance(int Percent) { return int(next() % 100) < Percent; }
    // Spread evenly over the orders of magnitude from Low to High, so that tiny, middling and
    // large sizes all occur often.
    int64_t logUniform(int64_t Low, int64_t High);

private:
    ByteStream stream_;
};

// The SHA-256 of Data as lower-case hex.
QByteArray Sha256Hex(const QByteArray& Data);
// The SHA-256 of the first Count bytes of the stream of Seed.
QByteArray StreamPrefixSha256(uint64_t Seed, int64_t Count);

// An incremental SHA-256, fast enough not to slow a relay test down (the system's library uses
// the processor's SHA instructions where there are any).
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    Sha256(Sha256&& Other) noexcept;
    Sha256& operator=(Sha256&& Other) noexcept;

    void add(const char* Data, int64_t Size);
    void add(const QByteArray& Data) { add(Data.constData(), Data.size()); }
    // Lower-case hex of everything added so far; the hash goes on afterwards.
    QByteArray hex() const;

private:
    void* ctx_ = nullptr;
};
