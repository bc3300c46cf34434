#include "TWSocket.h"

#include "ConnectRace.h"
#include "DescriptorTransfer.h"
#include "DescriptorWatch.h"
#include "HostLookup.h"
#include "PortText.h"
#include "SendBatch.h"
#include "SocketApi.h"

#include <QMetaObject>
#include <QPointer>

#include <utility>

TWSocket::TWSocket(QObject* Owner)
    : SocketBase(Owner), lookup_(std::make_unique<HostLookup>()),
      race_(std::make_unique<ConnectRace>(this)), delivery_(this, [this] { onDeliveryTick(); })
{
}

TWSocket::~TWSocket()
{
    BeginDestruction();
    OnDataAvailable = nullptr;
    OnSessionConnected = nullptr;
    OnSessionClosed = nullptr;
    OnDnsLookupDone = nullptr;
    OnStreamEnded = nullptr;
    OnDataSent = nullptr;
    OnBgException = nullptr;
    OnHandlerFailed = nullptr;
    lookup_.reset();
    releaseDescriptor();
    race_.reset();
}

void TWSocket::SetLineMode(bool LineMode)
{
    if (LineMode == lineMode_)
        return;
    lineMode_ = LineMode;
    const bool held = !received_.isEmpty();
    received_.setLineMode(LineMode);
    if (held && State() == wsConnected)
        queueDelivery(Delivery::Redelivery);
}

void TWSocket::SetLineEnd(const QByteArray& LineEnd)
{
    lineEnd_ = LineEnd;
    received_.setLineEnd(LineEnd);
}

void TWSocket::SetLineLimit(int LineLimit)
{
    lineLimit_ = LineLimit;
    received_.setLineLimit(LineLimit);
}

void TWSocket::DnsLookup(const QString& HostName)
{
    const QString name = HostName.trimmed();
    if (name.isEmpty())
        throw ESocketException(QStringLiteral("DNS lookup: no host name given"),
                               SocketApi::invalidArgumentError());
    lookup_->cancel();
    if (const auto address = SocketApi::parseNumericAddress(name)) {
        dnsResult_ = address->toString();
        dnsResults_ = {*address};
        // Deliberately unguarded: the lookup completes inside the call, so an error raised by the
        // handler belongs to the caller, exactly as if the caller had raised it.
        if (OnDnsLookupDone)
            OnDnsLookupDone(this, 0);
        return;
    }
    lookup_->start(name, this, [this](const QList<QHostAddress>& addresses, const QString& why) {
        const QList<QHostAddress> order = ConnectRace::Interleaved(addresses);
        if (!order.isEmpty()) {
            dnsResults_ = order;
            dnsResult_ = order.front().toString();
        } else {
            lastErrorText_ = why.isEmpty() ? QStringLiteral("The host name has no address") : why;
        }
        const quint16 error = order.isEmpty() ? kErrHostNotFound : 0;
        RunGuarded([&] {
            if (OnDnsLookupDone)
                OnDnsLookupDone(this, error);
        });
    });
}

void TWSocket::checkConnectable(quint16* port) const
{
    if (State() != wsClosed)
        throw ESocketException(QStringLiteral("connect: the socket is already in use"),
                               SocketApi::invalidArgumentError());
    const PortText text = PortText::resolve(Port());
    if (text.status != PortText::Ok || text.port == 0)
        throw ESocketException(text.problem("connect", Port()), SocketApi::invalidArgumentError());
    *port = text.port;
}

void TWSocket::Connect()
{
    quint16 port = 0;
    checkConnectable(&port);
    const auto address = SocketApi::parseNumericAddress(Addr());
    if (!address)
        throw ESocketException(
            QStringLiteral("connect: \"%1\" is not a numeric address").arg(Addr()),
            SocketApi::invalidArgumentError());
    startConnect({*address}, port);
}

void TWSocket::ConnectToAny(const QList<QHostAddress>& Candidates)
{
    quint16 port = 0;
    checkConnectable(&port);
    if (Candidates.isEmpty())
        throw ESocketException(QStringLiteral("connect: no address to connect to"),
                               SocketApi::invalidArgumentError());
    startConnect(Candidates, port);
}

void TWSocket::startConnect(const QList<QHostAddress>& Candidates, quint16 port)
{
    ++connection_;
    SetState(wsConnecting);
    peerAddr_ = Candidates.front().toString();
    lastErrorText_.clear();
    beginConnection();
    const quint64 connection = connection_;
    race_->start(
        Candidates, port, keepAlive_,
        [this, connection](int fd, const QHostAddress& address) {
            if (connection != connection_ || State() != wsConnecting) {
                SocketApi::closeSocket(fd);
                return;
            }
            connectWon(fd, address);
        },
        [this, connection, port](int error, const QList<ConnectRace::Attempt>& attempts) {
            if (connection != connection_)
                return;
            lastErrorText_ = ConnectRace::Describe(attempts, port);
            finishConnect(error != 0 ? error : SocketApi::invalidArgumentError());
        });
}

void TWSocket::connectWon(int fd, const QHostAddress& address)
{
    AdoptDescriptor(fd);
    SetAddr(address.toString());
    peerAddr_ = address.toString();
    finishConnect(0);
}

void TWSocket::finishConnect(int error)
{
    if (State() != wsConnecting)
        return;
    if (error == 0 && Descriptor() >= 0) {
        SetState(wsConnected);
        delivery_.begin(Descriptor());
        startWatching(false);
        RunGuarded([this] {
            if (OnSessionConnected)
                OnSessionConnected(this, 0);
        });
        return;
    }
    if (lastErrorText_.isEmpty())
        lastErrorText_ = SocketApi::errorText(error);
    QPointer<TWSocket> self(this);
    RunGuarded([this, error] {
        if (OnSessionConnected)
            OnSessionConnected(this, quint16(error));
    });
    if (self && State() == wsConnecting)
        closeConnection(quint16(error), false);
}

void TWSocket::AttachConnected(int fd, const QString& peerAddr)
{
    releaseDescriptor();
    ++connection_;
    AdoptDescriptor(fd);
    peerAddr_ = peerAddr;
    beginConnection();
    delivery_.begin(fd);
    SocketApi::setNoDelay(fd);
    SetState(wsConnected);
    startWatching(false);
}

void TWSocket::beginConnection()
{
    received_.clear();
    ends_.reset();
    halfOpen_ = false;
    finishPending_ = false;
    closeAfterEnd_ = false;
    peerGone_ = false;
    delivery_.begin(-1);
}

void TWSocket::startWatching(bool connecting)
{
    DescriptorWatch& watch = WatchDescriptor([this] { onReadable(); }, [this] { onWritable(); });
    watch.setReadEnabled(!connecting && !readingPaused_);
    watch.setWriteEnabled(connecting);
}

void TWSocket::updateWriteNotifier()
{
    SetWriteWatched(!sendQueue_.isEmpty());
}

void TWSocket::onReadable()
{
    if (Descriptor() < 0 || State() != wsConnected || readingPaused_)
        return;
    const DescriptorTransfer::ReadOutcome read =
        DescriptorTransfer::readInto(Descriptor(), received_, readLimit_);
    const bool ended = read.ended;
    const int error = read.error;

    QPointer<TWSocket> self(this);
    const quint64 connection = connection_;
    deliverChunks(Delivery::Receiving);
    if (!self || connection != connection_ || State() != wsConnected || !ended)
        return;

    // After a failed send the system reports the reset that caused it as a plain end of the
    // stream: the error went to the send. The end is the failure.
    if (error == 0 && ends_.failure() == 0)
        peerEndedStream();
    else
        closeConnection(quint16(error != 0 ? error : ends_.failure()), true);
}

void TWSocket::deliverChunks(Delivery kind)
{
    // A handler that runs a nested event loop must not see a second delivery start inside it;
    // the outer delivery goes on with whatever arrived meanwhile.
    if (delivering_)
        return;
    // Declared first, so that the sends of the handlers are written after the flags below have
    // been reset, when this socket is ready for another delivery.
    SendBatch::Burst burst;
    const bool atEnd = kind == Delivery::Flush;
    QPointer<TWSocket> self(this);
    delivering_ = true;
    flushing_ = atEnd;
    while (received_.hasChunk(atEnd) && OnDataAvailable && State() == wsConnected) {
        if (!atEnd && readingPaused_ && !peerGone_)
            break;
        const quint64 takenBefore = taken_;
        const bool modeBefore = received_.lineMode();
        // An error in a data handler while receiving ends that handler only: the connection
        // stays open, and the owner hears of it once the handler is over.
        std::exception_ptr failure;
        if (kind == Delivery::Receiving) {
            try {
                OnDataAvailable(this, 0);
            } catch (...) {
                failure = std::current_exception();
            }
        } else {
            RunGuarded([this] { OnDataAvailable(this, 0); });
        }
        if (self && failure)
            reportHandlerFailure(failure);
        if (!self)
            return;
        // A handler that took nothing would be called again for ever; its data waits for the
        // next read, a resume, a switch of mode or the close.
        if (taken_ == takenBefore || received_.lineMode() != modeBefore)
            break;
    }
    delivering_ = false;
    flushing_ = false;
}

void TWSocket::reportHandlerFailure(const std::exception_ptr& failure) noexcept
{
    try {
        QString what = QString::fromLatin1(kUnknownHandlerFailure);
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
            // Of another type: it has no text, and the fixed one stands.
        }
        if (OnHandlerFailed)
            OnHandlerFailed(this, what);
    } catch (...) {
        // The report itself failed (its handler threw, or no text could be made); the
        // connection goes on as it would have without a handler.
    }
}

void TWSocket::queueDelivery(Delivery kind)
{
    if (kind == Delivery::Redelivery) {
        if (redeliveryQueued_)
            return;
        redeliveryQueued_ = true;
    }
    const quint64 connection = connection_;
    QMetaObject::invokeMethod(
        this,
        [this, connection, kind] {
            if (kind == Delivery::Redelivery)
                redeliveryQueued_ = false;
            if (connection == connection_ && State() == wsConnected)
                deliverChunks(kind);
        },
        Qt::QueuedConnection);
}

void TWSocket::FlushReceived()
{
    if (State() == wsConnected)
        deliverChunks(Delivery::Flush);
}

QByteArray TWSocket::ReceiveStr()
{
    QByteArray chunk = received_.takeChunk(flushing_);
    if (!chunk.isEmpty())
        ++taken_;
    return chunk;
}

void TWSocket::SendStr(const QByteArray& Data)
{
    if (State() != wsConnected || Descriptor() < 0)
        throw ESocketException(QStringLiteral("send: the socket is not connected"));
    if (ends_.shutdownRequested())
        throw ESocketException(QStringLiteral("send: the sending direction has been shut down"));
    if (ends_.hasSendFailed()) {
        // The close that reports the failure is on its way; these bytes go nowhere and count.
        ends_.addLost(Data.size());
        return;
    }
    if (Data.isEmpty())
        return;
    // A socket already enlisted in the running burst queues at once; only the first send of a
    // burst asks after it, which a line-mode relay would otherwise do for every line.
    if (deferred_) {
        sendQueue_.push(Data);
        return;
    }
    if (SendBatch::active()) {
        if (!deferred_) {
            deferred_ = true;
            deferredOnly_ = sendQueue_.isEmpty();
            SendBatch::enlist(this);
        }
        sendQueue_.push(Data);
        return;
    }
    if (!sendQueue_.isEmpty()) {
        sendQueue_.push(Data);
        return;
    }
    qint64 sent = 0;
    while (sent < Data.size()) {
        const SocketApi::Result r =
            SocketApi::send(Descriptor(), Data.constData() + sent, Data.size() - sent);
        if (r.ok()) {
            sent += r.Value;
            continue;
        }
        if (SocketApi::isInterrupted(r.Error))
            continue;
        if (!SocketApi::isWouldBlock(r.Error)) {
            failConnection(r.Error, Data.size() - sent);
            return;
        }
        break;
    }
    delivery_.handed(sent);
    if (sent < Data.size()) {
        sendQueue_.push(Data);
        sendQueue_.consume(sent);
        updateWriteNotifier();
    }
    watchDeliveryIfNeeded();
}

qint64 TWSocket::BufferedSendBytes() const
{
    return sendQueue_.size();
}

void TWSocket::onWritable()
{
    if (State() == wsConnected && Descriptor() >= 0)
        flushSendQueue();
}

int TWSocket::writeQueue()
{
    const qint64 before = sendQueue_.size();
    const int error = DescriptorTransfer::writeFrom(Descriptor(), sendQueue_);
    delivery_.handed(before - sendQueue_.size());
    return error;
}

void TWSocket::flushDeferred()
{
    deferred_ = false;
    deferredOnly_ = false;
    if (State() == wsConnected && Descriptor() >= 0 && !ends_.hasSendFailed())
        flushSendQueue();
}

void TWSocket::flushSendQueue()
{
    if (sendQueue_.isEmpty()) {
        updateWriteNotifier();
        return;
    }
    if (const int error = writeQueue()) {
        failConnection(error, 0);
        return;
    }
    updateWriteNotifier();
    if (!sendQueue_.isEmpty())
        return;

    if (ends_.shutdownDue(true)) {
        ends_.shutdownDone();
        SocketApi::shutdownSend(Descriptor());
    }
    QPointer<TWSocket> self(this);
    const quint64 connection = connection_;
    RunGuarded([this] {
        if (OnDataSent)
            OnDataSent(this, 0);
    });
    if (!self || connection != connection_ || State() != wsConnected || !sendQueue_.isEmpty())
        return;
    if (halfOpen_ && ends_.finished())
        closeFinished();
    else if (!halfOpen_ && ends_.hasPeerEnded())
        closeConnection(0, true, true);
    else
        watchDeliveryIfNeeded();
}

void TWSocket::SessionClosed(quint16 error)
{
    RunGuarded([this, error] {
        if (OnSessionClosed)
            OnSessionClosed(this, error);
    });
}

void TWSocket::PauseReading()
{
    readingPaused_ = true;
    SetReadWatched(false);
    // A reset of a paused peer would go unnoticed by the reads; the watch asks after it.
    watchDeliveryIfNeeded();
}

void TWSocket::ResumeReading()
{
    // A connection ended by its owner reads no more: what it would read could go nowhere.
    if (!readingPaused_ || closeAfterEnd_)
        return;
    readingPaused_ = false;
    if (State() != wsConnected)
        return;
    if (!ends_.hasPeerEnded())
        SetReadWatched(true);
    if (!received_.isEmpty())
        queueDelivery(Delivery::Receiving);
}

void TWSocket::FireBgException(const std::exception& E, bool& CanClose)
{
    if (OnBgException)
        OnBgException(this, E, CanClose);
}

bool TWSocket::PeerEndpoint(QHostAddress* Address, quint16* Port) const
{
    return Descriptor() >= 0 && SocketApi::peerEndpoint(Descriptor(), Address, Port);
}
