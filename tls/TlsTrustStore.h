#pragma once

#include <QString>

struct ssl_ctx_st;

// The authorities a context trusts: the system's store, or only the certificates of one PEM file.
// The file replaces the store rather than adding to it, so that a test pointed at an authority of
// its own passes or fails the same on every machine, whatever that machine's store holds.
namespace TlsTrustStore {

// Loads the system's store into the context when trustedCaFile is empty, otherwise the file.
// Throws a TlsError that names what could not be loaded.
void load(ssl_ctx_st* context, const QString& trustedCaFile);

} // namespace TlsTrustStore
