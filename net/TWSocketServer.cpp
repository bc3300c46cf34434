#include "TWSocketServer.h"

#include "DescriptorWatch.h"
#include "PortText.h"
#include "SocketApi.h"
#include "TWSocketClient.h"

#include <QMetaObject>
#include <QPointer>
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

// The listening descriptor with its read notifier and the timer that resumes accepting after a
// shortage of descriptors.
class TWSocketServer::Listener
{
public:
    Listener(int fd, TWSocketServer* server)
        : fd_(fd), watch_(
                       fd, server, [server] { server->acceptPending(); }, nullptr),
          retry_(new QTimer(server))
    {
        watch_.setReadEnabled(true);
        retry_->setSingleShot(true);
        retry_->setInterval(kResourceRetryMs);
        QObject::connect(retry_, &QTimer::timeout, server, [this] { watch_.setReadEnabled(true); });
    }

    ~Listener()
    {
        // The listener may be closed from inside the accept callback (an accept handler that
        // fails aborts the server), so the timer is deleted later, like the notifier.
        retry_->stop();
        retry_->disconnect();
        retry_->deleteLater();
        SocketApi::closeSocket(fd_);
    }

    int fd() const { return fd_; }

    void restAfterShortage()
    {
        watch_.setReadEnabled(false);
        retry_->start();
    }

private:
    int fd_;
    DescriptorWatch watch_;
    QTimer* retry_;
};

TWSocketServer::TWSocketServer(QObject* Owner) : TWSocket(Owner) {}

TWSocketServer::~TWSocketServer()
{
    destroying_ = true;
    OnClientConnect = nullptr;
    OnClientDisconnect = nullptr;
    OnSessionClosed = nullptr;
    OnBgException = nullptr;
    while (!clients_.isEmpty())
        delete clients_.takeLast();
    listener_.reset();
}

void TWSocketServer::SetClientClass(TWSocketClientFactory Factory)
{
    factory_ = std::move(Factory);
}

void TWSocketServer::Listen()
{
    if (listener_)
        throw ESocketException(QStringLiteral("listen: the server is already listening"),
                               SocketApi::invalidArgumentError());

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

    listener_ = std::make_unique<Listener>(fd, this);
    SetState(wsListening);
}

quint16 TWSocketServer::LocalPort() const
{
    return listener_ ? SocketApi::localPort(listener_->fd()) : 0;
}

void TWSocketServer::Close()
{
    if (!listener_)
        return;
    listener_.reset();
    SetState(wsClosed);
    if (destroying_)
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
    for (int i = 0; i < kAcceptBatch && listener_; ++i) {
        SocketApi::IPv4 peer = 0;
        const SocketApi::Result r = SocketApi::acceptConnection(listener_->fd(), &peer);
        if (!r.ok()) {
            if (SocketApi::isWouldBlock(r.Error))
                return;
            if (SocketApi::isOutOfResources(r.Error)) {
                listener_->restAfterShortage();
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
    TWSocketClient* client = nullptr;
    const bool created =
        RunGuarded([&] { client = factory_ ? factory_(this) : new TWSocketClient(this); });
    if (!created || !client) {
        // Without a client object nobody could ever read or close this connection.
        SocketApi::setLingerReset(fd, true);
        SocketApi::closeSocket(fd);
        return;
    }
    client->AttachConnected(fd, peerAddr);
    clients_.append(client);

    QPointer<TWSocketClient> guard(client);
    const bool connected = RunGuarded([&] {
        if (OnClientConnect)
            OnClientConnect(this, client, 0);
    });
    if (!connected || !guard)
        return;

    RunGuarded([&] {
        const bool busy = MaxClients > 0 && clients_.size() > MaxClients;
        const QString& greeting = busy ? BannerToBusy : Banner;
        if (!greeting.isEmpty() && client->State() == wsConnected)
            client->SendStr(greeting.toLocal8Bit() + "\r\n");
        if (busy)
            client->Close();
    });
}

void TWSocketServer::clientClosed(TWSocketClient* client)
{
    if (destroying_)
        return;
    QPointer<TWSocketClient> guard(client);
    QMetaObject::invokeMethod(
        this, [this, guard] { clientDeparted(guard); }, Qt::QueuedConnection);
}

void TWSocketServer::clientDeparted(TWSocketClient* client)
{
    // A client that was destroyed meanwhile has already left the list.
    if (!client)
        return;
    QPointer<TWSocketClient> guard(client);
    RunGuarded([&] {
        if (OnClientDisconnect)
            OnClientDisconnect(this, client, 0);
    });
    if (!guard)
        return;
    clients_.removeOne(client);
    delete client;
}
