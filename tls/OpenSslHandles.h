#pragma once

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

// Owned handles of the library's objects that the authority, its leaves and the engine pass
// around. Each frees with the library's own call; a shared owner takes a reference with the
// library's up_ref call instead of a second handle type, so that one object may sit in a cache and
// in a connection at once.
namespace OpenSsl {

struct KeyFree
{
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct CertificateFree
{
    void operator()(X509* certificate) const noexcept { X509_free(certificate); }
};
struct ContextFree
{
    void operator()(SSL_CTX* context) const noexcept { SSL_CTX_free(context); }
};

using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;
using Context = std::unique_ptr<SSL_CTX, ContextFree>;

inline Key sharedKey(EVP_PKEY* key)
{
    EVP_PKEY_up_ref(key);
    return Key(key);
}

inline Certificate sharedCertificate(X509* certificate)
{
    X509_up_ref(certificate);
    return Certificate(certificate);
}

} // namespace OpenSsl
