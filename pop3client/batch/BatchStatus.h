#pragma once

// The exit status of a batch run. A run ends with the highest status that any of its steps
// earned, so a failed connection is never hidden by a later "+OK", and a refused command by a
// later success.
enum class BatchStatus
{
    // Every reply was "+OK" (or a "+ " prompt of an exchange the script went on with).
    AllPositive = 0,
    // A command got "-ERR" or another reply that is not "+OK"; the script went on.
    CommandRefused = 1,
    // The command line, the script or the password source cannot be used; nothing was sent.
    UsageError = 2,
    // The connection, TLS or the login failed, or the connection was lost under a command.
    ConnectionFailed = 3,
    // A reply wait reached one of its bounds (time-out, total time, size).
    BoundReached = 4
};

inline BatchStatus worseOf(BatchStatus a, BatchStatus b)
{
    return int(a) >= int(b) ? a : b;
}
