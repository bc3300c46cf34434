#include "TWSocketServer.h"

#include "DescriptorWatch.h"
#include "ESocketException.h"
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
    while (!clients_.isEmpty())
        delete clients_.takeLast();
    CloseDescriptor();
}

void TWSocketServer::SetClientClass(TWSocketClientFactory Factory)
{
    factory_ = std::move(Factory);
}

void TWSocketServer::Listen()
{
    if (Descriptor() >= 0)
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

    AdoptDescriptor(fd);
    WatchDescriptor([this] { acceptPending(); }, nullptr).setReadEnabled(true);
    SetState(wsListening);
}

quint16 TWSocketServer::LocalPort() const
{
    return Descriptor() >= 0 ? SocketApi::localPort(Descriptor()) : 0;
}

void TWSocketServer::Close()
{
    if (Descriptor() < 0)
        return;
    // The listener may be closed from inside the accept callback (an accept handler that fails
    // aborts the server); the watch leaves its notifier to the event loop, and the timer stays.
    retry_->stop();
    CloseDescriptor();
    SetState(wsClosed);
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
    if (Destroying())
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

void TWSocketServer::FireBgException(const std::exception& E, bool& CanClose)
{
    if (OnBgException)
        OnBgException(this, E, CanClose);
}
