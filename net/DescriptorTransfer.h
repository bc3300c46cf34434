#pragma once

#include <QtGlobal>

class ReceiveBuffer;
class SendQueue;

// The moving of bytes between a non-blocking descriptor and a socket's buffers in one readiness
// event: what the system holds for us goes into the receive buffer, as far as a budget allows,
// and the send queue goes to the system, as far as it takes it now. Kept apart from TWSocket,
// which decides what the outcome means for the connection (an end of stream, a failure, a drained
// queue); these loops only tell it what happened.
namespace DescriptorTransfer {

struct ReadOutcome
{
    qint64 bytes = 0;
    // The stream has ended: by the peer's end (error 0) or by a failure (error set).
    bool ended = false;
    int error = 0;
};

// Reads at most Budget bytes from Fd into Buffer, until the system has nothing more for now. In
// line mode the bytes are read into an array of the thread's that the short lines then share,
// and that the next read takes again once they have all gone.
ReadOutcome readInto(int fd, ReceiveBuffer& buffer, qint64 budget);
// Writes as much of Queue to Fd as the system takes now, with vectored writes; returns 0 or the
// error of a failed write. Would-block is not an error.
int writeFrom(int fd, SendQueue& queue);

} // namespace DescriptorTransfer
