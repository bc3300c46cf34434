// The end of a TWSocket's connection: the peer's end of the stream, the shutdown of ours, the
// close of a finished connection once the peer has everything, a reset that waits until the
// queue has drained, failures that no read reports, and the count of the bytes lost by them.
// Kept apart from the sending and receiving in TWSocket.cpp, whose steps these rules only
// decide the outcome of.

#include "TWSocket.h"

#include "ConnectRace.h"
#include "DescriptorTransfer.h"
#include "SocketApi.h"

#include <QMetaObject>
#include <QPointer>

void TWSocket::releaseDescriptor(bool graceful)
{
    // A connect still racing has attempts of its own, which go with it.
    if (race_)
        race_->cancel();
    if (const int fd = Descriptor(); fd >= 0) {
        // Bytes held back by a delivery would have been written already without the batching;
        // they are given to the system before it closes, as far as it takes them, so that a
        // close or a deletion in the same handler loses no more than it did.
        if (deferredOnly_ && !ends_.hasSendFailed() && !sendQueue_.isEmpty())
            writeQueue();
        // A connection whose streams have both ended closes without a reset even with linger
        // on: nothing is in flight, and a reset would only destroy bytes that the system still
        // holds for the peer. Every other close follows the linger setting, but for the reset
        // that was asked for.
        const bool resets = (lingerOn_ || ends_.resetRequested()) && !graceful;
        // What the system holds and the peer has not acknowledged dies with a reset or with the
        // failed connection. A peer that failed may have thrown away bytes it had acknowledged,
        // so the count is then only the least that was lost.
        if (resets || ends_.failure() != 0) {
            const DeliveryWatch::Figure now = delivery_.figure(fd);
            const bool unknown = !now.known && delivery_.handedBytes() > 0;
            const bool unread = ends_.failure() != 0 && now.acknowledged > 0;
            ends_.addLost(now.unacknowledged, unknown || unread);
        }
        SocketApi::setLingerReset(fd, resets);
    }
    delivery_.stop();
    CloseDescriptor();
    ends_.addLost(sendQueue_.size());
    sendQueue_.clear();
    deferredOnly_ = false;
}

void TWSocket::peerEndedStream()
{
    // The peer has finished sending but may still read: what it was promised is written out
    // first. Reading stops, since an ended stream would report itself readable for ever.
    ends_.peerEnded();
    SetReadWatched(false);
    if (!OnStreamEnded) {
        if (sendQueue_.isEmpty())
            closeConnection(0, true, true);
        return;
    }
    watchDeliveryIfNeeded();
    halfOpen_ = true;
    QPointer<TWSocket> self(this);
    const quint64 connection = connection_;
    deliverChunks(Delivery::Flush);
    if (!self || connection != connection_ || State() != wsConnected)
        return;
    RunGuarded([this] {
        if (OnStreamEnded)
            OnStreamEnded(this, 0);
    });
    if (self && connection == connection_ && State() == wsConnected && ends_.finished())
        closeWhenFinished();
}

void TWSocket::closeWhenFinished()
{
    const quint64 connection = connection_;
    QMetaObject::invokeMethod(
        this,
        [this, connection] {
            if (connection == connection_ && State() == wsConnected && ends_.finished())
                closeFinished();
        },
        Qt::QueuedConnection);
}

void TWSocket::closeFinished()
{
    if (ends_.resetRequested())
        return;
    const DeliveryWatch::Figure now = delivery_.figure(Descriptor());
    if (now.unacknowledged > 0) {
        finishPending_ = true;
        delivery_.watch();
        return;
    }
    closeConnection(0, true, true);
}

bool TWSocket::deliveryWatchNeeded() const
{
    if (State() != wsConnected || Descriptor() < 0)
        return false;
    return ends_.resetRequested() || finishPending_ || closeAfterEnd_ || readingPaused_ ||
           (ends_.hasPeerEnded() && delivery_.handedBytes() > 0);
}

void TWSocket::watchDeliveryIfNeeded()
{
    if (deliveryWatchNeeded())
        delivery_.watch();
}

int TWSocket::readRest()
{
    if (ends_.hasPeerEnded() || Descriptor() < 0 || State() != wsConnected)
        return 0;
    peerGone_ = true;
    QPointer<TWSocket> self(this);
    const quint64 connection = connection_;
    for (;;) {
        const DescriptorTransfer::ReadOutcome read =
            DescriptorTransfer::readInto(Descriptor(), received_, kReadBudget);
        deliverChunks(Delivery::Receiving);
        if (!self || connection != connection_ || State() != wsConnected)
            return -1;
        if (read.ended)
            return read.error;
        if (read.bytes == 0)
            return 0;
    }
}

void TWSocket::closedUnderUs(const DeliveryWatch::Figure& now)
{
    QPointer<TWSocket> self(this);
    const quint64 connection = connection_;
    const bool peerEnded = ends_.hasPeerEnded();
    const int readError = readRest();
    if (!self || connection != connection_ || State() != wsConnected || readError < 0)
        return;
    int error = readError != 0 ? readError : ends_.failure();
    if (error == 0)
        error = SocketApi::pendingError(Descriptor());
    if (error == 0 && now.unacknowledged == 0) {
        // No failure at all: both ends were exchanged, and the connection has only come to its
        // end; a peer end that the reads found is handled as any other.
        if (!peerEnded)
            peerEndedStream();
        else if (finishPending_ || ends_.resetRequested())
            closeConnection(0, true, !ends_.resetRequested());
        return;
    }
    if (error == 0)
        error = SocketApi::connectionResetError();
    closeConnection(quint16(error), true);
}

void TWSocket::onDeliveryTick()
{
    if (State() != wsConnected || Descriptor() < 0)
        return;
    const DeliveryWatch::Figure now = delivery_.figure(Descriptor());
    delivery_.note(now);
    if (now.closed) {
        closedUnderUs(now);
        return;
    }
    QPointer<TWSocket> self(this);
    const quint64 connection = connection_;
    const bool queueEmpty = sendQueue_.isEmpty() && !deferred_;
    if (ends_.resetRequested()) {
        // Without a figure from the system the reset waits for the queue alone.
        if (queueEmpty && now.unacknowledged == 0) {
            closeConnection(0, true);
            return;
        }
        if (delivery_.idleFor() >= drainBound_) {
            ends_.drainCut();
            closeConnection(0, true);
            return;
        }
    } else if ((finishPending_ || (closeAfterEnd_ && ends_.isShutDown())) && queueEmpty &&
               now.unacknowledged == 0) {
        closeConnection(0, true, true);
        return;
    } else if (closeAfterEnd_ && delivery_.idleFor() >= drainBound_) {
        // A peer that takes nothing for the whole bound is not waited for any longer: the end
        // becomes a reset, and what it had not taken is counted as lost.
        ends_.requestReset();
        ends_.drainCut();
        closeConnection(0, true);
        return;
    }
    if (!self || connection != connection_)
        return;
    const bool waiting = ends_.resetRequested() || finishPending_ || closeAfterEnd_ ||
                         readingPaused_ || now.unacknowledged > 0 || !queueEmpty;
    if (waiting && deliveryWatchNeeded())
        delivery_.watch();
}

void TWSocket::failConnection(int error, qint64 lost)
{
    // The bytes that were still to go cannot reach the peer; the close that reports it, with the
    // error, comes from the event loop so that the running handler finishes first.
    ends_.sendFailed(error, sendQueue_.size() + lost);
    sendQueue_.clear();
    updateWriteNotifier();
    const quint64 connection = connection_;
    QMetaObject::invokeMethod(
        this,
        [this, connection, error] {
            if (connection != connection_)
                return;
            QPointer<TWSocket> self(this);
            readRest();
            if (self && connection == connection_)
                closeConnection(quint16(error), true);
        },
        Qt::QueuedConnection);
}

void TWSocket::ShutDown(int How)
{
    if (State() != wsConnected || Descriptor() < 0)
        return;
    if (How == 0 || How == 2)
        SocketApi::shutdownReceive(Descriptor());
    if (How == 1 || How == 2) {
        ends_.requestShutdown();
        if (ends_.shutdownDue(sendQueue_.isEmpty())) {
            ends_.shutdownDone();
            SocketApi::shutdownSend(Descriptor());
            if (halfOpen_ && ends_.finished())
                closeWhenFinished();
        }
    }
}

void TWSocket::ResetAfterDrain()
{
    if (State() != wsConnected || Descriptor() < 0 || ends_.resetRequested())
        return;
    ends_.requestReset();
    // The bound counts from the request: the time the peer stood still before is its own.
    delivery_.restartIdle();
    delivery_.watch();
}

void TWSocket::EndAfterDrain()
{
    if (State() != wsConnected || Descriptor() < 0 || ends_.resetRequested() || closeAfterEnd_)
        return;
    closeAfterEnd_ = true;
    // Nothing read from now on can be handed on: the owner has ended both ways.
    PauseReading();
    ShutDown(1);
    if (State() != wsConnected)
        return;
    // The bound counts from the request, as a reset's does.
    delivery_.restartIdle();
    delivery_.watch();
}

void TWSocket::Close()
{
    closeConnection(0, true);
}

void TWSocket::Abort()
{
    closeConnection(0, false);
}

void TWSocket::CloseDelayed()
{
    const quint64 connection = connection_;
    QMetaObject::invokeMethod(
        this,
        [this, connection] {
            if (connection == connection_)
                Close();
        },
        Qt::QueuedConnection);
}

void TWSocket::closeConnection(quint16 error, bool flush, bool graceful)
{
    if (State() != wsConnected && State() != wsConnecting)
        return;
    if (flush && State() == wsConnected) {
        QPointer<TWSocket> self(this);
        deliverChunks(Delivery::Flush);
        // The handler may have closed or aborted the socket itself; then it is closed already.
        if (!self || (State() != wsConnected && State() != wsConnecting))
            return;
    }
    received_.clear();
    ends_.failed(error);
    releaseDescriptor(graceful);
    SetState(wsClosed);
    if (!Destroying())
        SessionClosed(error);
}
