#include "TWSocketServer.h"

#include "DescriptorWatch.h"
#include "ESocketException.h"
#include "ListeningSockets.h"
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

} // namespace

TWSocketServer::TWSocketServer(QObject* Owner) : SocketBase(Owner), retry_(new QTimer(this))
{
    retry_->setSingleShot(true);
    retry_->setInterval(kResourceRetryMs);
    connect(retry_, &QTimer::timeout, this, [this] { setAccepting(true); });
}

TWSocketServer::~TWSocketServer()
{
    BeginDestruction();
    OnClientConnect = nullptr;
    OnClientDisconnect = nullptr;
    OnSessionClosed = nullptr;
    OnBgException = nullptr;
    for (std::atomic<quint64>& word : session_)
        word.store(0);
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
        closeExtraListeners();
        CloseDescriptor();
        SetState(wsClosed);
    }
}

void TWSocketServer::closeExtraListeners()
{
    for (ExtraListener& extra : extra_) {
        extra.Watch.reset();
        SocketApi::closeSocket(extra.Fd);
    }
    extra_.clear();
}

void TWSocketServer::setAccepting(bool on)
{
    SetReadWatched(on);
    for (ExtraListener& extra : extra_)
        extra.Watch->setReadEnabled(on);
}

void TWSocketServer::Listen()
{
    if (Listening())
        throw ESocketException(QStringLiteral("listen: the server is already listening"),
                               SocketApi::invalidArgumentError());
    const std::vector<int> fds = ListeningSockets::open(Addr(), Port());

    auto session = std::make_shared<Session>();
    session->Serial = ++lastSerial_;
    session->Factory = factory_;
    session->Banner = Banner;
    session->BannerToBusy = BannerToBusy;
    session->MaxClients = MaxClients;
    localPort_.store(SocketApi::localPort(fds.front()));
    // Each word carries the session's number and one descriptor, so that whoever ends the session
    // learns both from one exchange, without a lock. The first word goes last: it is the one that
    // says the listener listens.
    for (size_t i = fds.size(); i-- > 0;)
        session_[i].store(session->Serial << 32 | quint32(fds[i]));
    std::shared_ptr<const Session> fixed = std::move(session);
    if (onHomeThread())
        adoptListening(fds, std::move(fixed));
    else
        QMetaObject::invokeMethod(
            this, [this, fds, fixed] { adoptListening(fds, fixed); }, Qt::QueuedConnection);
}

void TWSocketServer::adoptListening(const std::vector<int>& fds,
                                    std::shared_ptr<const Session> session)
{
    // A Close that came between the Listen and this step has ended the session already.
    if (sessionNumber() != session->Serial || Destroying()) {
        for (int fd : fds)
            SocketApi::closeSocket(fd);
        return;
    }
    watched_ = std::move(session);
    const int first = fds.front();
    AdoptDescriptor(first);
    WatchDescriptor([this, first] { acceptPending(first); }, nullptr).setReadEnabled(true);
    for (size_t i = 1; i < fds.size(); ++i) {
        const int fd = fds[i];
        ExtraListener extra;
        extra.Fd = fd;
        extra.Watch = std::make_unique<DescriptorWatch>(
            fd, this, [this, fd] { acceptPending(fd); }, nullptr);
        extra.Watch->setReadEnabled(true);
        extra_.push_back(std::move(extra));
    }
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
    closeExtraListeners();
    CloseDescriptor();
    SetState(wsClosed);
}

quint64 TWSocketServer::takeSession(std::vector<int>* fds)
{
    const quint64 first = session_[0].exchange(0);
    if (first == 0)
        return 0;
    const quint64 serial = first >> 32;
    fds->push_back(int(quint32(first)));
    // Only words of this session are taken: a Listen that follows at once on another thread
    // may already be filling them for the next one.
    for (size_t i = 1; i < session_.size(); ++i) {
        quint64 word = session_[i].load();
        while (word != 0 && word >> 32 == serial) {
            if (session_[i].compare_exchange_weak(word, 0)) {
                fds->push_back(int(quint32(word)));
                break;
            }
        }
    }
    return serial;
}

bool TWSocketServer::endSession()
{
    std::vector<int> fds;
    const quint64 serial = takeSession(&fds);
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
    for (int fd : fds)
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

void TWSocketServer::acceptPending(int fd)
{
    QPointer<TWSocketServer> self(this);
    for (int i = 0; i < kAcceptBatch; ++i) {
        // Closed from another thread: the close of the descriptors is on its way here. Closed on
        // this one (an accept handler that failed aborts the listener): fd is gone.
        if (!watched_ || sessionNumber() != watched_->Serial) {
            if (watched_)
                setAccepting(false);
            return;
        }
        QHostAddress peer;
        const SocketApi::Result r = SocketApi::acceptConnection(fd, &peer);
        if (!r.ok()) {
            if (SocketApi::isWouldBlock(r.Error))
                return;
            if (SocketApi::isOutOfResources(r.Error)) {
                setAccepting(false);
                retry_->start();
                return;
            }
            // A connection that the peer aborted before it was taken, or an interrupted call:
            // the next pending connection may be fine.
            continue;
        }
        acceptOne(int(r.Value), peer.toString());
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
    if (sessionNumber() != session->Serial || Destroying()) {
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
