#include "ByteStream.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

int64_t Dice::logUniform(int64_t Low, int64_t High)
{
    const double u = double(next() >> 11) / double(1ull << 53);
    const double v =
        std::exp(std::log(double(Low)) + u * (std::log(double(High) + 1) - std::log(double(Low))));
    return std::clamp<int64_t>(int64_t(v), Low, High);
}

Sha256::Sha256()
{
    auto* ctx = EVP_MD_CTX_new();
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    ctx_ = ctx;
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
}

Sha256::Sha256(Sha256&& Other) noexcept : ctx_(std::exchange(Other.ctx_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& Other) noexcept
{
    std::swap(ctx_, Other.ctx_);
    return *this;
}

void Sha256::add(const char* Data, int64_t Size)
{
    if (Size > 0)
        EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), Data, size_t(Size));
}

QByteArray Sha256::hex() const
{
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    EVP_MD_CTX_copy_ex(copy, static_cast<EVP_MD_CTX*>(ctx_));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(copy, digest, &length);
    EVP_MD_CTX_free(copy);
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
}

QByteArray Sha256Hex(const QByteArray& Data)
{
    Sha256 sha;
    sha.add(Data);
    return sha.hex();
}

QByteArray StreamPrefixSha256(uint64_t Seed, int64_t Count)
{
    ByteStream stream(Seed);
    Sha256 sha;
    QByteArray block(1 << 20, Qt::Uninitialized);
    while (Count > 0) {
        const int64_t n = std::min<int64_t>(Count, block.size());
        stream.fill(block.data(), n);
        sha.add(block.constData(), n);
        Count -= n;
    }
    return sha.hex();
}
