#pragma once

#include <QString>

// The rule for a file that holds a secret (the authority's key, the session keys): a regular
// file, owned by this user, that neither the group nor others may read or write. It is checked on
// the open descriptor, never on the name, so that the file checked is the file used; the opens
// that come before it carry O_NOFOLLOW, so that a symbolic link is refused rather than followed.
// A file that breaks the rule is refused and left as it is: narrowing its mode would hide that
// the secret may already have been read.
namespace PrivateFile {

// Why the open file may not hold a secret ("it is readable by its group or others", ...), or an
// empty text when it may.
QString refusal(int descriptor);

// The reason for a failed open() of path, with the words for a symbolic link refused by
// O_NOFOLLOW; errorNumber is the errno of the failed call.
QString openFailure(int errorNumber);

} // namespace PrivateFile
