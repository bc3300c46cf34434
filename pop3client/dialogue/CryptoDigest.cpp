#include "CryptoDigest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace CryptoDigest {

namespace {

QByteArray digestOf(const EVP_MD* type, QByteArrayView data)
{
    QByteArray result(EVP_MAX_MD_SIZE, '\0');
    unsigned int size = 0;
    if (type == nullptr ||
        EVP_Digest(data.data(), size_t(data.size()),
                   reinterpret_cast<unsigned char*>(result.data()), &size, type, nullptr) != 1)
        throw std::runtime_error("The crypto library could not compute a digest for the login");
    result.resize(int(size));
    return result;
}

QByteArray hmacOf(const EVP_MD* type, QByteArrayView key, QByteArrayView data)
{
    QByteArray result(EVP_MAX_MD_SIZE, '\0');
    unsigned int size = 0;
    // A key of no bytes still needs a valid pointer.
    static const unsigned char noKey = 0;
    const void* keyBytes = key.isEmpty() ? &noKey : static_cast<const void*>(key.data());
    if (type == nullptr ||
        HMAC(type, keyBytes, int(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
             size_t(data.size()), reinterpret_cast<unsigned char*>(result.data()),
             &size) == nullptr)
        throw std::runtime_error("The crypto library could not compute an HMAC for the login");
    result.resize(int(size));
    return result;
}

} // namespace

QByteArray md5(QByteArrayView data)
{
    return digestOf(EVP_md5(), data);
}

QByteArray sha256(QByteArrayView data)
{
    return digestOf(EVP_sha256(), data);
}

QByteArray hmacMd5(QByteArrayView key, QByteArrayView data)
{
    return hmacOf(EVP_md5(), key, data);
}

QByteArray hmacSha256(QByteArrayView key, QByteArrayView data)
{
    return hmacOf(EVP_sha256(), key, data);
}

QByteArray pbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int iterations)
{
    QByteArray result(32, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), int(salt.size()),
                          iterations, EVP_sha256(), int(result.size()),
                          reinterpret_cast<unsigned char*>(result.data())) != 1)
        throw std::runtime_error("The crypto library could not derive the SCRAM key");
    return result;
}

QByteArray randomBytes(int count)
{
    QByteArray result(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(result.data()), count) != 1)
        throw std::runtime_error("The system's random source gave no bytes for the login");
    return result;
}

QByteArray hex(QByteArrayView digest)
{
    return digest.toByteArray().toHex();
}

} // namespace CryptoDigest
