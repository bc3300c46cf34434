#include "TWSocketServer.h"

#include "DescriptorWatch.h"
#include "ESocketException.h"
#include "PortText.h"
#include "SocketApi.h"
#include "TWSocketClient.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace {

// Connections accepted per readiness event, so that a burst of connections cannot hold up the
// rest of the event loop.
constexpr int kAcceptBatch = 64;
// How long accepting rests when the process is out of descriptors. The pending connections stay
// in the system's queue meanwhile; trying again at once would only spin.
constexpr int kResourceRetryMs = 100;

QString systemError(const char* step, int error)
{
    return QStringLiteral("Error %1 in function %2\n%3")
        .arg(error)
        .arg(QLatin1String(step))
        .arg(SocketApi::errorText(error));
}

} // namespace

TWSocketServer::TWSocketServer(QObject* Owner) : SocketBase(Owner), retry_(new QTimer(this))
{
    retry_->setSingleShot(true);
    retry_->setInterval(kResourceRetryMs);
    connect(retry_, &QTimer::timeout, this, [this] { SetReadWatched(true); });
}

TWSocketServer::~TWSocketServer()
{
    BeginDestruction();
    OnClientConnect = nullptr;
    OnClientDisconnect = nullptr;
    OnSessionClosed = nullptr;
    OnBgException = nullptr;
    session_.store(0);
    ReleaseLocal();
    CloseDescriptor();
}

bool TWSocketServer::onHomeThread() const
{
    return thread() == QThread::currentThread();
}

void TWSocketServer::SetClientClass(TWSocketClientFactory Factory)
{
    factory_ = std::move(Factory);
}

void TWSocketServer::SetClientThreads(const QList<QObject*>& Contexts)
{
    QMutexLocker locker(&lock_);
    threads_.clear();
    for (QObject* context : Contexts)
        threads_.push_back(ClientThread{context});
}

std::vector<int> TWSocketServer::ClientThreadLoads() const
{
    QMutexLocker locker(&lock_);
    std::vector<int> loads;
    for (const ClientThread& t : threads_)
        loads.push_back(t.Pending + t.Live);
    return loads;
}

int TWSocketServer::ClientCount() const
{
    QMutexLocker locker(&lock_);
    return int(clients_.size());
}

TWSocketClient* TWSocketServer::Client(int Index) const
{
    QMutexLocker locker(&lock_);
    return clients_.at(Index).Client;
}

TWSocketServer::ListSummary TWSocketServer::Summary() const
{
    QMutexLocker locker(&lock_);
    ListSummary summary;
    summary.Version = listVersion_;
    for (const Entry& e : clients_) {
        if (e.Leaving)
            continue;
        ++summary.Count;
        summary.Newest = e.Client->PeerAddr();
    }
    return summary;
}

QObject* TWSocketServer::contextOf(int thread)
{
    return thread >= 0 ? threads_[size_t(thread)].Context : this;
}

void TWSocketServer::ForEachLocalClient(const std::function<void(TWSocketClient*)>& Visit)
{
    QThread* here = QThread::currentThread();
    std::vector<QPointer<TWSocketClient>> mine;
    {
        QMutexLocker locker(&lock_);
        for (const Entry& e : clients_) {
            if (contextOf(e.Thread)->thread() == here)
                mine.emplace_back(e.Client);
        }
    }
    // The visit runs without the lock: a close reports the departure, which takes it again.
    for (const QPointer<TWSocketClient>& client : mine) {
        if (client)
            Visit(client);
    }
}

void TWSocketServer::StopAccepting()
{
    endSession();
}

void TWSocketServer::ReleaseLocal()
{
    QThread* here = QThread::currentThread();
    std::vector<QPointer<TWSocketClient>> mine;
    {
        QMutexLocker locker(&lock_);
        for (qsizetype i = clients_.size() - 1; i >= 0; --i) {
            if (contextOf(clients_[i].Thread)->thread() == here)
                mine.emplace_back(clients_[i].Client);
        }
    }
    for (const QPointer<TWSocketClient>& client : mine)
        delete client.data();
    if (onHomeThread()) {
        retry_->stop();
        watched_.reset();
        CloseDescriptor();
        SetState(wsClosed);
    }
}

int TWSocketServer::openListeningSocket()
{
    const PortText port = PortText::resolve(Port());
    const int invalid = SocketApi::invalidArgumentError();
    if (port.status != PortText::Ok)
        throw ESocketException(port.problem("listen", Port()), invalid);

    const QString addrText = Addr().trimmed();
    const auto address = addrText.isEmpty() ? std::optional(SocketApi::anyAddress())
                                            : SocketApi::parseIPv4(addrText);
    if (!address)
        throw ESocketException(
            QStringLiteral("listen: \"%1\" is not a numeric IPv4 address").arg(Addr()), invalid);

    const SocketApi::Result created = SocketApi::createTcpSocket();
    if (!created.ok())
        throw ESocketException(systemError("Socket", created.Error), created.Error);
    const int fd = int(created.Value);
    const auto fail = [fd](const char* step, int error) {
        SocketApi::closeSocket(fd);
        throw ESocketException(systemError(step, error), error);
    };
    if (const int error = SocketApi::setReuseAddress(fd))
        fail("SetSockOpt", error);
    if (const int error = SocketApi::bindTo(fd, *address, port.port))
        fail("Bind", error);
    if (const int error = SocketApi::listenOn(fd, SocketApi::maxListenQueue()))
        fail("Listen", error);
    return fd;
}

void TWSocketServer::Listen()
{
    if (Listening())
        throw ESocketException(QStringLiteral("listen: the server is already listening"),
                               SocketApi::invalidArgumentError());
    const int fd = openListeningSocket();

    auto session = std::make_shared<Session>();
    // The session's word carries its number and its descriptor, so that whoever ends it learns
    // both from one exchange, without a lock.
    session->Serial = (++lastSerial_ << 32) | quint32(fd);
    session->Factory = factory_;
    session->Banner = Banner;
    session->BannerToBusy = BannerToBusy;
    session->MaxClients = MaxClients;
    localPort_.store(SocketApi::localPort(fd));
    session_.store(session->Serial);
    std::shared_ptr<const Session> fixed = std::move(session);
    if (onHomeThread())
        adoptListening(fd, std::move(fixed));
    else
        QMetaObject::invokeMethod(
            this, [this, fd, fixed] { adoptListening(fd, fixed); }, Qt::QueuedConnection);
}

void TWSocketServer::adoptListening(int fd, std::shared_ptr<const Session> session)
{
    // A Close that came between the Listen and this step has ended the session already.
    if (session_.load() != session->Serial || Destroying()) {
        SocketApi::closeSocket(fd);
        return;
    }
    watched_ = std::move(session);
    AdoptDescriptor(fd);
    WatchDescriptor([this] { acceptPending(); }, nullptr).setReadEnabled(true);
    SetState(wsListening);
}

void TWSocketServer::closeListening(quint64 serial)
{
    if (!watched_ || watched_->Serial != serial)
        return;
    // The listener may be closed from inside the accept callback (an accept handler that fails
    // aborts the server); the watch leaves its notifier to the event loop, and the timer stays.
    retry_->stop();
    watched_.reset();
    CloseDescriptor();
    SetState(wsClosed);
}

quint64 TWSocketServer::takeSession(int* fd)
{
    const quint64 serial = session_.exchange(0);
    *fd = serial != 0 ? int(quint32(serial)) : -1;
    return serial;
}

bool TWSocketServer::endSession()
{
    int fd = -1;
    const quint64 serial = takeSession(&fd);
    if (serial == 0)
        return false;
    localPort_.store(0);
    if (onHomeThread()) {
        closeListening(serial);
        return true;
    }
    // The port is given up at once, so that a Listen right after this one finds it free; the
    // descriptor itself stays open until the home thread has ended its watch, since a number
    // closed here could be reused before that watch is gone.
    SocketApi::shutdownReceive(fd);
    QMetaObject::invokeMethod(
        this, [this, serial] { closeListening(serial); }, Qt::QueuedConnection);
    return true;
}

void TWSocketServer::Close()
{
    // Only the caller that ends the session tells of it.
    if (!endSession())
        return;
    if (Destroying())
        return;
    RunGuarded([this] {
        if (OnSessionClosed)
            OnSessionClosed(this, 0);
    });
}

void TWSocketServer::Abort()
{
    Close();
}

void TWSocketServer::acceptPending()
{
    QPointer<TWSocketServer> self(this);
    for (int i = 0; i < kAcceptBatch && Descriptor() >= 0; ++i) {
        // Closed from another thread: the close of the descriptor is on its way here.
        if (!watched_ || session_.load() != watched_->Serial) {
            SetReadWatched(false);
            return;
        }
        SocketApi::IPv4 peer = 0;
        const SocketApi::Result r = SocketApi::acceptConnection(Descriptor(), &peer);
        if (!r.ok()) {
            if (SocketApi::isWouldBlock(r.Error))
                return;
            if (SocketApi::isOutOfResources(r.Error)) {
                SetReadWatched(false);
                retry_->start();
                return;
            }
            // A connection that the peer aborted before it was taken, or an interrupted call:
            // the next pending connection may be fine.
            continue;
        }
        acceptOne(int(r.Value), SocketApi::formatIPv4(peer));
        if (!self)
            return;
    }
}

void TWSocketServer::acceptOne(int fd, const QString& peerAddr)
{
    std::shared_ptr<const Session> session = watched_;
    int chosen = -1;
    {
        QMutexLocker locker(&lock_);
        for (size_t t = 0; t < threads_.size(); ++t) {
            const int load = threads_[t].Pending + threads_[t].Live;
            if (chosen < 0 ||
                load < threads_[size_t(chosen)].Pending + threads_[size_t(chosen)].Live)
                chosen = int(t);
        }
        if (chosen >= 0)
            ++threads_[size_t(chosen)].Pending;
    }
    QObject* context = contextOf(chosen);
    if (context->thread() == QThread::currentThread()) {
        createClient(fd, peerAddr, chosen, session);
        return;
    }
    QMetaObject::invokeMethod(
        context,
        [this, fd, peerAddr, chosen, session] { createClient(fd, peerAddr, chosen, session); },
        Qt::QueuedConnection);
}

void TWSocketServer::createClient(int fd, const QString& peerAddr, int thread,
                                  const std::shared_ptr<const Session>& session)
{
    const auto unpend = [this, thread] {
        if (thread < 0)
            return;
        QMutexLocker locker(&lock_);
        --threads_[size_t(thread)].Pending;
    };
    const auto reset = [fd] {
        SocketApi::setLingerReset(fd, true);
        SocketApi::closeSocket(fd);
    };
    // Accepted before a Close that has come meanwhile: it is reset like the listed connections.
    if (session_.load() != session->Serial || Destroying()) {
        unpend();
        reset();
        return;
    }
    TWSocketClient* client = nullptr;
    const bool created = RunGuarded(
        [&] { client = session->Factory ? session->Factory(this) : new TWSocketClient(this); });
    if (!created || !client) {
        // Without a client object nobody could ever read or close this connection.
        unpend();
        reset();
        return;
    }
    client->thread_ = thread;
    client->AttachConnected(fd, peerAddr);
    int listed = 0;
    {
        QMutexLocker locker(&lock_);
        clients_.append(Entry{client, thread});
        ++listVersion_;
        if (thread >= 0) {
            --threads_[size_t(thread)].Pending;
            ++threads_[size_t(thread)].Live;
        }
        listed = int(clients_.size());
    }

    QPointer<TWSocketClient> guard(client);
    const bool connected = RunGuarded([&] {
        if (OnClientConnect)
            OnClientConnect(this, client, 0);
    });
    if (!connected || !guard)
        return;

    RunGuarded([&] {
        const bool busy = session->MaxClients > 0 && listed > session->MaxClients;
        const QString& greeting = busy ? session->BannerToBusy : session->Banner;
        if (!greeting.isEmpty() && client->State() == wsConnected)
            client->SendStr(greeting.toLocal8Bit() + "\r\n");
        if (busy)
            client->Close();
    });
}

void TWSocketServer::clientClosed(TWSocketClient* client)
{
    if (Destroying())
        return;
    QPointer<TWSocketClient> guard(client);
    QMetaObject::invokeMethod(
        contextOf(client->thread_), [this, guard] { clientDeparted(guard); }, Qt::QueuedConnection);
}

void TWSocketServer::clientDeparted(TWSocketClient* client)
{
    // A client that was destroyed meanwhile has already left the list.
    if (!client || Destroying())
        return;
    {
        QMutexLocker locker(&lock_);
        for (Entry& e : clients_) {
            if (e.Client == client) {
                e.Leaving = true;
                ++listVersion_;
            }
        }
    }
    QPointer<TWSocketClient> guard(client);
    RunGuarded([&] {
        if (OnClientDisconnect)
            OnClientDisconnect(this, client, 0);
    });
    if (!guard)
        return;
    removeClient(client);
    delete client;
}

void TWSocketServer::removeClient(TWSocketClient* client)
{
    QMutexLocker locker(&lock_);
    for (qsizetype i = 0; i < clients_.size(); ++i) {
        if (clients_[i].Client == client) {
            if (clients_[i].Thread >= 0)
                --threads_[size_t(clients_[i].Thread)].Live;
            clients_.removeAt(i);
            ++listVersion_;
            return;
        }
    }
}

void TWSocketServer::FireBgException(const std::exception& E, bool& CanClose)
{
    if (OnBgException)
        OnBgException(this, E, CanClose);
}
