#pragma once

#include <QtGlobal>

// The two ends of a TCP connection as one socket sees them: whether the peer has ended its
// stream, whether our own sending direction has been asked to shut down and has been shut down,
// and whether sending has failed, with the bytes that were lost by it.
//
// A connection is finished when both streams have ended: the peer has sent its end and our end
// has gone out after the last queued byte. Such a connection closes without a reset, since
// nothing is left in flight either way. Keeping these flags in the socket itself was rejected:
// the rules that combine them (when the shutdown is due, when the connection is finished) are
// what the relay's close cases depend on, and here they are stated once.
class StreamEnds
{
public:
    // A new connection: both streams open, nothing lost.
    void reset() { *this = StreamEnds(); }

    void peerEnded() { peerEnded_ = true; }
    bool hasPeerEnded() const { return peerEnded_; }

    // The owner asks for the sending direction to be shut down once the queue has drained.
    void requestShutdown() { shutdownRequested_ = true; }
    bool shutdownRequested() const { return shutdownRequested_; }
    // True when the shutdown has been asked for, is not done yet and nothing is left to send.
    bool shutdownDue(bool queueEmpty) const
    {
        return shutdownRequested_ && !shutdownDone_ && queueEmpty && !sendFailed_;
    }
    void shutdownDone() { shutdownDone_ = true; }
    bool isShutDown() const { return shutdownDone_; }

    // Sending has failed; Lost bytes that had been accepted from the owner never reach the peer.
    void sendFailed(qint64 lost)
    {
        sendFailed_ = true;
        addLost(lost);
    }
    bool hasSendFailed() const { return sendFailed_; }
    // Bytes accepted for sending and dropped: by a failed send, or by a close with bytes queued.
    void addLost(qint64 count) { lost_ += count; }
    qint64 lost() const { return lost_; }

    // Both streams have ended and our end has gone out.
    bool finished() const { return peerEnded_ && shutdownDone_; }

private:
    bool peerEnded_ = false;
    bool shutdownRequested_ = false;
    bool shutdownDone_ = false;
    bool sendFailed_ = false;
    qint64 lost_ = 0;
};
