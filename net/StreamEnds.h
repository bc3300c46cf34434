#pragma once

#include <QtGlobal>

// The two ends of a TCP connection as one socket sees them: whether the peer has ended its
// stream, whether our own sending direction has been asked to shut down and has been shut down,
// whether the connection has failed and how, and the bytes that were lost by it.
//
// A connection is finished when both streams have ended: the peer has sent its end and our end
// has gone out after the last queued byte. Such a connection closes without a reset, since
// nothing is left in flight either way. A connection can also end with a reset of our own that
// waits until the peer has received everything (a reset carried over from the other side of a
// relay); when the peer takes nothing for too long, the wait is cut short and what it had not
// received counts as lost. Keeping these flags in the socket itself was rejected: the rules that
// combine them (when the shutdown is due, when the connection is finished, whether a loss count
// is exact) are what the relay's close cases depend on, and here they are stated once.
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

    // The connection failed with the system's error number (a reset by the peer, a failed read or
    // send); the first failure is the one kept. Whether the peer had ended its stream before is
    // kept with it: a peer that ends and then resets has closed its socket fully.
    void failed(int error)
    {
        if (failure_ != 0 || error == 0)
            return;
        failure_ = error;
        failedAfterPeerEnd_ = peerEnded_;
    }
    int failure() const { return failure_; }
    bool failedAfterPeerEnd() const { return failedAfterPeerEnd_; }

    // Sending has failed with error; Lost bytes that had been accepted from the owner never reach
    // the peer.
    void sendFailed(int error, qint64 lost)
    {
        sendFailed_ = true;
        failed(error);
        addLost(lost);
    }
    bool hasSendFailed() const { return sendFailed_; }

    // The owner asks for a reset once everything queued has reached the peer.
    void requestReset() { resetRequested_ = true; }
    bool resetRequested() const { return resetRequested_; }
    // The peer took nothing for the whole drain bound: the reset came with bytes still on the way.
    void drainCut() { drainCut_ = true; }
    bool wasDrainCut() const { return drainCut_; }

    // Bytes accepted for sending and not delivered: dropped by a failed send, by a close with
    // bytes queued, or handed to the system and never acknowledged by the peer. AtLeast marks a
    // count that may be short of the truth: the system gave no figure for what the peer received,
    // or the peer may have thrown away bytes it had acknowledged.
    void addLost(qint64 count, bool atLeast = false)
    {
        lost_ += count;
        lostAtLeast_ = lostAtLeast_ || atLeast;
    }
    qint64 lost() const { return lost_; }
    bool lostAtLeast() const { return lostAtLeast_; }

    // Both streams have ended and our end has gone out.
    bool finished() const { return peerEnded_ && shutdownDone_; }

private:
    bool peerEnded_ = false;
    bool shutdownRequested_ = false;
    bool shutdownDone_ = false;
    bool sendFailed_ = false;
    bool failedAfterPeerEnd_ = false;
    bool resetRequested_ = false;
    bool drainCut_ = false;
    bool lostAtLeast_ = false;
    int failure_ = 0;
    qint64 lost_ = 0;
};
