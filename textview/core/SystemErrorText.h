#pragma once

#include <QString>

// The system's description of an error number or of a name-lookup failure, always in English.
//
// Both programs record these texts in what they keep (the log's entries, a saved transcript, batch
// output) and say them on standard error, and what they keep must read the same whatever the
// user's language. The C library translates strerror and gai_strerror by the message locale (and
// LANGUAGE) once a program has called setlocale, which Qt's application object does; so the texts
// are taken here from the C library under the "C" locale (strerror_l), and the lookup failures,
// for which the C library offers no such call, from the same English table it uses itself. The
// alternative, forcing LC_MESSAGES to C for the whole process, would also change what Qt's own
// dialogs and the system's other messages say to the user.
namespace SystemErrorText {

// The description of errno value Error, thread-safe.
QString ofErrno(int Error);

// The description of a getaddrinfo() result (EAI_...); EAI_SYSTEM gives ofErrno(SystemError).
QString ofLookup(int Result, int SystemError = 0);

} // namespace SystemErrorText
