#pragma once

#include <QByteArrayView>

#include <functional>

// Writes all of Data to Fd from a writer thread of its own, and returns 0 or the error (an errno
// value; ETIMEDOUT when GiveUp said so first).
//
// A descriptor that may wait for a reader (WaitsForReader: a pipe, a terminal) is written in
// pieces of at most PIPE_BUF bytes, each after poll() has said there is room, and the wait is cut
// into steps of kStepMs after each of which GiveUp is asked, with the time since the reader last
// took a byte of this call; so a reader that has stopped reading holds the writer only until its
// owner gives up (at the end of the program, say), while a slow one that still reads is not cut
// off, even on a
// descriptor shared with other processes that cannot be made non-blocking, such as the standard
// output. A regular file is written directly. A closed pipe gives EPIPE, provided SIGPIPE is
// ignored.
int WriteAllTo(int Fd, QByteArrayView Data, bool WaitsForReader,
               const std::function<bool(qint64 IdleMs)>& GiveUp);

inline constexpr int kDescriptorOutputStepMs = 200;
