#pragma once

#include <QString>

struct ssl_ctx_st;

// The authorities a context trusts: the system's store, only the certificates of one PEM file, or
// both. By default the file replaces the store rather than adding to it, so that a test pointed at
// an authority of its own passes or fails the same on every machine, whatever that machine's store
// holds; a user who names an authority of their own (a private mail server's) wants it beside the
// system's, and asks for both.
namespace TlsTrustStore {

// Loads the system's store into the context when trustedCaFile is empty or AlsoSystemStore is
// set, and the file when there is one. Throws a TlsError that names what could not be loaded.
void load(ssl_ctx_st* context, const QString& trustedCaFile, bool AlsoSystemStore = false);

} // namespace TlsTrustStore
