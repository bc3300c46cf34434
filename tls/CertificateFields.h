#pragma once

#include <openssl/x509.h>

#include <ctime>

// The fields the authority and its leaves fill alike: a random serial number, the validity from
// one time to another, one subject name entry and the X.509 v3 extensions, given in the
// library's configuration syntax ("critical,CA:TRUE"). Each returns false when the library
// refuses, leaving the reason in the thread's error queue for TlsError::fromLibrary.
namespace CertificateFields {

bool setRandomSerial(X509* certificate);
bool setValidity(X509* certificate, std::time_t notBefore, std::time_t notAfter);
bool setCommonName(X509_NAME* name, const char* commonName);
bool addExtension(X509* certificate, X509* issuer, int nid, const char* value);

} // namespace CertificateFields
