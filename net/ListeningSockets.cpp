#include "ListeningSockets.h"

#include "ESocketException.h"
#include "PortText.h"
#include "SocketApi.h"

#include <QRegularExpression>

namespace {

// How often a set on a port the system chose is opened again when a later address finds that
// port taken.
constexpr int kChosenPortTries = 8;

// "Error <number> in function <step>", a line break and the description; when the listener has
// several addresses, the one that failed follows in parentheses.
QString systemError(const char* step, int error, const QString& where)
{
    const QString place = where.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(where);
    return QStringLiteral("Error %1 in function %2\n%3%4")
        .arg(error)
        .arg(QLatin1String(step))
        .arg(SocketApi::errorText(error))
        .arg(place);
}

QString placeText(const QHostAddress& address, quint16 port)
{
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("[%1]:%2").arg(address.toString()).arg(port);
    return QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

struct Opened
{
    int fd = -1;
    int error = 0;
    const char* step = nullptr;
};

Opened openOne(const QHostAddress& address, quint16 port)
{
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    const SocketApi::Result created = SocketApi::createTcpSocket(v6);
    if (!created.ok())
        return {-1, created.Error, "Socket"};
    const int fd = int(created.Value);
    const auto fail = [fd](const char* step, int error) {
        SocketApi::closeSocket(fd);
        return Opened{-1, error, step};
    };
    if (const int error = SocketApi::setReuseAddress(fd))
        return fail("SetSockOpt", error);
    if (v6) {
        if (const int error = SocketApi::setIPv6Only(fd))
            return fail("SetSockOpt", error);
    }
    if (const int error = SocketApi::bindTo(fd, address, port))
        return fail("Bind", error);
    if (const int error = SocketApi::listenOn(fd, SocketApi::maxListenQueue()))
        return fail("Listen", error);
    return {fd, 0, nullptr};
}

// A machine without IPv6, or without its loopback address, still listens on the rest.
bool leftOutWhenMissing(const QHostAddress& address, int error)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol &&
           (SocketApi::isFamilyUnavailable(error) ||
            (SocketApi::isAddressUnavailable(error) && address.isLoopback()));
}

void closeAll(std::vector<int>& fds)
{
    for (int fd : fds)
        SocketApi::closeSocket(fd);
    fds.clear();
}

} // namespace

namespace ListeningSockets {

std::optional<QList<QHostAddress>> parse(const QString& Addr)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    const QStringList parts = Addr.trimmed().split(separators, Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QList<QHostAddress>{QHostAddress(QHostAddress::AnyIPv4)};
    if (parts.size() > kMaxAddresses)
        return std::nullopt;
    QList<QHostAddress> addresses;
    for (const QString& part : parts) {
        const auto address = SocketApi::parseNumericAddress(part);
        if (!address)
            return std::nullopt;
        if (!addresses.contains(*address))
            addresses.append(*address);
    }
    return addresses;
}

std::vector<int> open(const QString& Addr, const QString& Port)
{
    const PortText port = PortText::resolve(Port);
    const int invalid = SocketApi::invalidArgumentError();
    if (port.status != PortText::Ok)
        throw ESocketException(port.problem("listen", Port), invalid);
    const auto addresses = parse(Addr);
    if (!addresses)
        throw ESocketException(
            QStringLiteral("listen: \"%1\" is not a numeric address or a list of at most %2 of "
                           "them")
                .arg(Addr)
                .arg(kMaxAddresses),
            invalid);
    const bool several = addresses->size() > 1;

    for (int attempt = 1;; ++attempt) {
        std::vector<int> fds;
        quint16 chosen = port.port;
        bool retry = false;
        Opened skipped;
        QString skippedPlace;
        for (const QHostAddress& address : *addresses) {
            const Opened o = openOne(address, chosen);
            if (o.fd >= 0) {
                fds.push_back(o.fd);
                if (chosen == 0)
                    chosen = SocketApi::localPort(o.fd);
                continue;
            }
            if (several && leftOutWhenMissing(address, o.error)) {
                skipped = o;
                skippedPlace = placeText(address, chosen);
                continue;
            }
            // The port the system chose for the first address is taken on a later one: the whole
            // set tries again on a new port.
            if (port.port == 0 && !fds.empty() && attempt < kChosenPortTries) {
                retry = true;
                break;
            }
            closeAll(fds);
            throw ESocketException(
                systemError(o.step, o.error, several ? placeText(address, chosen) : QString()),
                o.error);
        }
        if (retry) {
            closeAll(fds);
            continue;
        }
        if (fds.empty()) {
            // Every address was one the system cannot have.
            throw ESocketException(systemError(skipped.step, skipped.error, skippedPlace),
                                   skipped.error);
        }
        return fds;
    }
}

} // namespace ListeningSockets
