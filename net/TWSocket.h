#pragma once

#include "DeliveryWatch.h"
#include "ESocketException.h"
#include "ReceiveBuffer.h"
#include "SendQueue.h"
#include "SocketBase.h"
#include "StreamEnds.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

class ConnectRace;
class HostLookup;
class TWSocket;

// Event types. Every event is one callback that the owner sets; an unset callback is skipped.
// The 16-bit error code is 0 on success and a system error number otherwise.
using TNotifyErrorEvent = std::function<void(TWSocket* Sender, quint16 Error)>;
using TDataAvailable = TNotifyErrorEvent;
using TSessionConnected = TNotifyErrorEvent;
using TSessionClosed = TNotifyErrorEvent;
using TDnsLookupDone = TNotifyErrorEvent;
using TDataSent = TNotifyErrorEvent;
using TBgExceptionEvent =
    std::function<void(TWSocket* Sender, const std::exception& E, bool& CanClose)>;
// What is the failing handler's exception text (what() of a std::exception), or
// kUnknownHandlerFailure for an exception of another type.
using THandlerFailedEvent = std::function<void(TWSocket* Sender, const QString& What)>;

// Error code reported through OnDnsLookupDone when a name has no address.
constexpr quint16 kErrHostNotFound = 11001;
// The text OnHandlerFailed reports for an exception that is not a std::exception.
inline constexpr char kUnknownHandlerFailure[] = "an exception of unknown type";

// An event-driven, single-threaded TCP socket on a non-blocking descriptor that the Qt event loop
// watches. All events arrive on the thread that owns the socket, between other events of the
// loop, so handlers never run concurrently and nothing is locked.
//
// Sending queues the bytes and returns at once; the queue is written out as the connection takes
// it. A send made while any socket of the thread is delivering received chunks is written when
// that delivery is over, together with the others made meanwhile (see SendBatch); a send made at
// any other time is written at once. Receiving happens when the descriptor is readable: one
// readiness event reads at most kReadBudget bytes, so a fast connection cannot starve the others or
// the window.
//
// In raw mode a chunk is everything that was read and not yet taken. In line mode a chunk is one
// line including its LineEnd (CR LF); bytes after the last line end are held until their line is
// complete; once more than LineLimit bytes are held without a line end, the first LineLimit of
// them are delivered as a chunk of their own, so nothing is ever discarded. The held rest is
// delivered as a last chunk when the peer ends its stream or the connection closes, before
// OnStreamEnded or OnSessionClosed.
//
// When the peer ends its stream and OnStreamEnded is set, the held rest is delivered, then
// OnStreamEnded fires and the connection stays open for sending: the peer may only have stopped
// sending and still wait for an answer. Once our own sending direction has been shut down as well
// (ShutDown(1), after the queue has drained), the connection is finished and closes gracefully,
// with OnSessionClosed and error 0; if the peer has not acknowledged every byte by then, the
// close waits until it has, so that a peer which has gone meanwhile is noticed. Without
// OnStreamEnded the socket writes out what is still queued and then closes gracefully. A failed
// send closes the connection from the event loop with the system's error in OnSessionClosed.
//
// The bytes that a connection lost are counted in LostSendBytes: those accepted by SendStr and
// never handed to the system, and those handed to it that the peer's TCP never acknowledged. A
// peer that has ended its stream, or whose reading is paused, reports no failure through reads;
// the socket asks the system after its state from time to time, so that such a peer's reset is
// noticed all the same.
//
// A socket must not be deleted inside one of its own callbacks: use CloseDelayed, or
// QObject::deleteLater. Deleting it at any other time fires no event: a pending lookup is
// cancelled and an open connection is dropped.
class TWSocket : public SocketBase
{
    Q_OBJECT

public:
    static constexpr int kDefaultLineLimit = 65536;
    static constexpr qint64 kReadBudget = 256 * 1024;

    explicit TWSocket(QObject* Owner);
    ~TWSocket() override;

    // Settings besides Addr and Port; they take effect at once.
    bool LineMode() const { return lineMode_; }
    // Setting the value the socket already has does nothing. Changing it while received bytes are
    // buffered delivers them again later, from the event loop, in the new mode.
    void SetLineMode(bool LineMode);
    QByteArray LineEnd() const { return lineEnd_; }
    void SetLineEnd(const QByteArray& LineEnd);
    int LineLimit() const { return lineLimit_; }
    void SetLineLimit(int LineLimit);
    // Linger on with time-out 0 (the default) makes every close a reset.
    bool LingerOn() const { return lingerOn_; }
    void SetLingerOn(bool LingerOn) { lingerOn_ = LingerOn; }
    // TCP keep-alive on outgoing connections; on by default.
    bool KeepAlive() const { return keepAlive_; }
    void SetKeepAlive(bool KeepAlive) { keepAlive_ = KeepAlive; }

    // The first address of the last successful lookup, as text (dotted decimal for IPv4).
    QString DnsResult() const { return dnsResult_; }
    // Every address of the last successful lookup, in the order a connect tries them: IPv6 and
    // IPv4 interleaved, IPv6 first (see ConnectRace).
    QList<QHostAddress> DnsResults() const { return dnsResults_; }
    // The peer's address as text (an IPv4-mapped one as IPv4); stays readable after the
    // connection closed.
    QString PeerAddr() const { return peerAddr_; }
    // The peer's address and port while connected; false otherwise.
    bool PeerEndpoint(QHostAddress* Address, quint16* Port) const;
    // The system's description of the last failed lookup or connect.
    QString LastErrorText() const { return lastErrorText_; }
    // The state of both streams of the current (or last) connection.
    const StreamEnds& Ends() const { return ends_; }
    // Bytes accepted by SendStr on the current (or last) connection that never reached the peer:
    // dropped by a failed send or by a close while they were queued, or handed to the system and
    // not acknowledged by the peer when the connection was reset or failed. Ends().lostAtLeast()
    // tells whether the count may fall short.
    qint64 LostSendBytes() const { return ends_.lost(); }

    // Starts a lookup of HostName through the current NameResolver. It reports exactly once
    // through OnDnsLookupDone unless the socket is deleted first; a numeric address (IPv4, or
    // IPv6 with or without brackets and with an optional %scope) reports inside this call. An
    // empty name throws.
    void DnsLookup(const QString& HostName);
    // Connects to the numeric Addr and Port without blocking; the outcome comes through
    // OnSessionConnected. On failure the socket closes itself and OnSessionClosed follows.
    // Throws when Port is empty or unknown, Addr is not a numeric address, or the socket is
    // not closed.
    void Connect();
    // The same over several addresses of one host, raced as ConnectRace says (the order given is
    // kept: DnsResults is already in it); Addr becomes the address that answered. When none
    // does, LastErrorText names every address with its reason. Throws as Connect does, or when
    // Candidates is empty.
    void ConnectToAny(const QList<QHostAddress>& Candidates);

    // Takes the next chunk (see above); an empty array when there is none.
    QByteArray ReceiveStr();
    // Queues all of Data and returns at once. Throws when the socket is not connected or its
    // sending direction has been shut down.
    void SendStr(const QByteArray& Data);
    // Bytes queued and not yet handed to the system, those held until the end of a delivery
    // included.
    qint64 BufferedSendBytes() const;

    // How = 1 shuts down the sending direction once the send queue has drained, so queued bytes
    // still reach the peer; the peer then sees the end of the stream and may go on sending to us.
    // When the peer has ended its stream too, the connection is finished and closes from the
    // event loop. Does nothing on a socket that is not connected.
    void ShutDown(int How);
    // Ends the connection with a reset once everything queued has been handed to the system and
    // the peer's TCP has acknowledged all of it, so that the reset destroys nothing that was on
    // its way; reading goes on meanwhile. When the peer takes nothing for DrainBound, the reset
    // comes at once and what it had not taken is lost (Ends().wasDrainCut()). The close comes from
    // the event loop, with OnSessionClosed and error 0, or with the error of a failure that
    // came first. Does nothing on a socket that is not connected.
    void ResetAfterDrain();
    // A reset after the drain has been asked for and the connection is still open.
    bool ResetPending() const { return State() == wsConnected && ends_.resetRequested(); }
    // Ends the connection gracefully without waiting for the peer's end: the sending direction is
    // shut down after the queue (ShutDown(1)), and once the peer's TCP has acknowledged every
    // byte the connection closes without a reset, with OnSessionClosed and error 0. Nothing more
    // is read; a peer that has sent bytes the owner never took may see a reset, as with any close.
    // When the peer takes nothing for DrainBound, the connection is reset instead and what it had
    // not taken is lost (Ends().wasDrainCut()). Does nothing on a socket that is not connected or
    // that is being reset after its drain.
    void EndAfterDrain();
    static constexpr std::chrono::milliseconds kDefaultDrainBound{10000};
    std::chrono::milliseconds DrainBound() const { return drainBound_; }
    void SetDrainBound(std::chrono::milliseconds Bound) { drainBound_ = Bound; }
    // Closes now and fires OnSessionClosed inside the call if a connection was open (or being
    // made). With linger on and time-out 0 the peer sees a reset and queued bytes are lost.
    void Close() override;
    // Closes once the running callback has returned; nothing happens if the socket is deleted by
    // then.
    void CloseDelayed();
    // Closes at once, like Close.
    void Abort() override;

    // Flow control: while paused, nothing is read from the descriptor and no data event fires, so
    // the system pushes back on the peer. Resuming delivers what is buffered from the event loop.
    void PauseReading();
    void ResumeReading();
    bool ReadingPaused() const { return readingPaused_; }
    // The most that one readiness event reads, kReadBudget unless set lower: a relay that holds a
    // side to a rate reads no more than the rate allows, so that each read stays one chunk. A
    // value of 0 or above kReadBudget restores kReadBudget.
    qint64 ReadLimit() const { return readLimit_; }
    void SetReadLimit(qint64 Bytes)
    {
        readLimit_ = Bytes <= 0 || Bytes > kReadBudget ? kReadBudget : Bytes;
    }

    TDataAvailable OnDataAvailable;
    TSessionConnected OnSessionConnected;
    TSessionClosed OnSessionClosed;
    TDnsLookupDone OnDnsLookupDone;
    // Fires once when the peer has ended its stream, after the last chunk; see above.
    TNotifyErrorEvent OnStreamEnded;
    // Fires each time the send queue has been handed to the system completely.
    TDataSent OnDataSent;
    // Receives exceptions that escape this socket's callbacks, with CanClose preset to true;
    // CanClose still true afterwards aborts the socket. Without a handler the socket is aborted.
    // An exception from OnDataAvailable during ordinary receiving goes to OnHandlerFailed instead.
    TBgExceptionEvent OnBgException;
    // Fires when OnDataAvailable threw during ordinary receiving, after the handler has ended. The
    // socket stays open and goes on delivering: the failure ends that handler only. An exception
    // from this handler itself is dropped, since there is nobody left to tell.
    THandlerFailedEvent OnHandlerFailed;

protected:
    // Adopts an already connected descriptor (used by the server for accepted connections).
    void AttachConnected(int fd, const QString& peerAddr);
    // Called once when an open connection has closed, after its held rest was delivered. The base
    // fires OnSessionClosed; an accepted connection also reports to its server.
    virtual void SessionClosed(quint16 error);
    void FireBgException(const std::exception& E, bool& CanClose) override;
    // Delivers what is still buffered, the held rest of line mode included, while the connection
    // is still open; exceptions from the handler are background errors.
    void FlushReceived();

private:
    friend class SendBatch;

    enum class Delivery
    {
        Receiving,  // after a read: exceptions from the handler go to OnHandlerFailed
        Redelivery, // after a line-mode switch: exceptions are background errors
        Flush,      // at the close: the held rest counts as a chunk; exceptions are background
    };

    void onReadable();
    void onWritable();
    void deliverChunks(Delivery kind);
    void queueDelivery(Delivery kind);
    // Throws when the socket is in use or Port names no port; gives the port otherwise.
    void checkConnectable(quint16* port) const;
    void startConnect(const QList<QHostAddress>& candidates, quint16 port);
    void finishConnect(int error);
    void connectWon(int fd, const QHostAddress& address);
    void flushSendQueue();
    // Writes what sends during a delivery held back; called by SendBatch when the delivery ends.
    void flushDeferred();
    // Writes as much of the queue as the system takes now; returns 0 or the error of a failed
    // write.
    int writeQueue();
    // Sending failed with error; lost bytes accepted from the owner are dropped with the queue.
    void failConnection(int error, qint64 lost);
    void peerEndedStream();
    // Closes a finished connection once the running handler has returned.
    void closeWhenFinished();
    // Closes a finished connection gracefully, or once the peer has acknowledged every byte.
    void closeFinished();
    // The turn of the delivery watch: a drain, a close that waits for the peer, a failure that
    // no read reports.
    void onDeliveryTick();
    // The system reports the connection closed under us: what the peer sent before is read and
    // delivered, then the failure (or the plain end) is handled.
    void closedUnderUs(const DeliveryWatch::Figure& now);
    // Reads and delivers everything the system still holds from a peer whose connection has
    // failed, past any pause: those bytes were acknowledged to the peer, so they are ours to
    // deliver, and nothing more can follow them. Returns the error that ended the reads, 0 for
    // none or the end of the stream, and -1 when the connection went in a handler meanwhile.
    int readRest();
    bool deliveryWatchNeeded() const;
    void watchDeliveryIfNeeded();
    void beginConnection();
    // Graceful is for a connection that has come to its end by itself (see releaseDescriptor).
    void closeConnection(quint16 error, bool flush, bool graceful = false);
    void startWatching(bool connecting);
    void releaseDescriptor(bool graceful = false);
    void updateWriteNotifier();
    void reportHandlerFailure(const std::exception_ptr& failure) noexcept;

    QByteArray lineEnd_{"\r\n"};
    int lineLimit_ = kDefaultLineLimit;
    bool lineMode_ = false;
    bool lingerOn_ = true;
    bool keepAlive_ = true;
    bool readingPaused_ = false;
    qint64 readLimit_ = kReadBudget;
    QString dnsResult_;
    QList<QHostAddress> dnsResults_;
    QString peerAddr_;
    QString lastErrorText_;

    std::unique_ptr<HostLookup> lookup_;
    std::unique_ptr<ConnectRace> race_;
    ReceiveBuffer received_;
    SendQueue sendQueue_;
    // Counts connections, so that a queued step meant for one connection does nothing to the
    // next one made on the same object.
    quint64 connection_ = 0;
    // Counts chunks taken by ReceiveStr, so that delivery stops when a handler takes nothing.
    quint64 taken_ = 0;
    StreamEnds ends_;
    // Set at the peer's end of stream when OnStreamEnded was there to take it: the connection
    // then stays open until our sending direction has been shut down too.
    bool halfOpen_ = false;
    // Enlisted with SendBatch and not yet written out by it.
    bool deferred_ = false;
    // A finished connection waits for the peer to acknowledge everything before it closes.
    bool finishPending_ = false;
    // The owner's graceful end: the connection closes once the peer has acknowledged everything,
    // whether or not it has ended its own stream.
    bool closeAfterEnd_ = false;
    // The connection has failed while the system still held bytes for us: they are read and
    // delivered past any pause.
    bool peerGone_ = false;
    std::chrono::milliseconds drainBound_ = kDefaultDrainBound;
    DeliveryWatch delivery_;
    // The queue holds nothing but bytes that were held back by a delivery, so the owner has seen
    // them as sent: a close before the end of the delivery still hands them to the system.
    bool deferredOnly_ = false;
    bool delivering_ = false;
    bool flushing_ = false;
    bool redeliveryQueued_ = false;
};
