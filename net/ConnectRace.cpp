#include "ConnectRace.h"

#include "DescriptorWatch.h"
#include "SocketApi.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace {

QString endpointText(const QHostAddress& address, quint16 port)
{
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("[%1]:%2").arg(address.toString()).arg(port);
    return QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

} // namespace

ConnectRace::ConnectRace(QObject* Owner)
    : QObject(Owner), headStart_(new QTimer(this)), bound_(new QTimer(this))
{
    headStart_->setSingleShot(true);
    headStart_->setInterval(kHeadStart);
    connect(headStart_, &QTimer::timeout, this, [this] { startNext(); });
    bound_->setSingleShot(true);
    bound_->setInterval(kBound);
    connect(bound_, &QTimer::timeout, this, [this] { timedOut(); });
}

void ConnectRace::setBound(std::chrono::milliseconds Bound)
{
    bound_->setInterval(Bound);
}

ConnectRace::~ConnectRace()
{
    closeAll();
}

QList<QHostAddress> ConnectRace::Interleaved(const QList<QHostAddress>& Addresses)
{
    QList<QHostAddress> v6;
    QList<QHostAddress> v4;
    for (const QHostAddress& a : Addresses) {
        const QHostAddress address = SocketApi::unmapped(a);
        QList<QHostAddress>& family = address.protocol() == QAbstractSocket::IPv6Protocol ? v6 : v4;
        if (address.protocol() != QAbstractSocket::IPv6Protocol &&
            address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        if (!family.contains(address))
            family.append(address);
    }
    QList<QHostAddress> order;
    for (qsizetype i = 0; i < qMax(v6.size(), v4.size()); ++i) {
        if (i < v6.size())
            order.append(v6[i]);
        if (i < v4.size())
            order.append(v4[i]);
    }
    return order;
}

QString ConnectRace::Describe(const QList<Attempt>& Attempts, quint16 Port)
{
    if (Attempts.size() == 1)
        return Attempts.front().Reason;
    QStringList parts;
    for (const Attempt& a : Attempts)
        parts.append(endpointText(a.Address, Port) + QStringLiteral(": ") + a.Reason);
    return parts.join(QStringLiteral("; "));
}

void ConnectRace::start(const QList<QHostAddress>& Candidates, quint16 Port, bool KeepAlive,
                        Won OnWon, Lost OnLost)
{
    cancel();
    attempts_.clear();
    for (const QHostAddress& a : Candidates)
        attempts_.append(Attempt{a, 0, QString()});
    port_ = Port;
    keepAlive_ = KeepAlive;
    won_ = std::move(OnWon);
    lost_ = std::move(OnLost);
    next_ = 0;
    running_ = true;
    ++race_;
    bound_->start();
    if (attempts_.isEmpty()) {
        finishIfLost();
        return;
    }
    startNext();
}

void ConnectRace::cancel()
{
    ++race_;
    running_ = false;
    closeAll();
    won_ = nullptr;
    lost_ = nullptr;
}

void ConnectRace::closeAll()
{
    headStart_->stop();
    bound_->stop();
    for (Running& r : attempting_) {
        r.watch.reset();
        // A loser never carried data; a reset tells its peer at once that it was given up.
        SocketApi::setLingerReset(r.fd, true);
        SocketApi::closeSocket(r.fd);
    }
    attempting_.clear();
}

void ConnectRace::startNext()
{
    while (running_ && next_ < attempts_.size()) {
        const int index = next_++;
        const QHostAddress& address = attempts_[index].Address;
        const SocketApi::Result created =
            SocketApi::createTcpSocket(address.protocol() == QAbstractSocket::IPv6Protocol);
        if (!created.ok()) {
            fail(index, created.Error);
            continue;
        }
        const int fd = int(created.Value);
        // The relay forwards chunks as they come; waiting to coalesce small writes would only
        // delay interactive protocols, so Nagle's algorithm is switched off.
        SocketApi::setNoDelay(fd);
        if (keepAlive_)
            SocketApi::setKeepAlive(fd);
        const int error = SocketApi::connectTo(fd, address, port_);
        if (error == 0) {
            // Made at once (a local address may answer inside the call): told from the event
            // loop, as every outcome is.
            Running r;
            r.index = index;
            r.fd = fd;
            attempting_.push_back(std::move(r));
            const quint64 race = race_;
            QMetaObject::invokeMethod(
                this,
                [this, race, index] {
                    if (race == race_)
                        attemptDone(index);
                },
                Qt::QueuedConnection);
            return;
        }
        if (!SocketApi::isInProgress(error)) {
            SocketApi::closeSocket(fd);
            fail(index, error);
            continue;
        }
        Running r;
        r.index = index;
        r.fd = fd;
        r.watch = std::make_unique<DescriptorWatch>(
            fd, this, [] {}, [this, index] { attemptDone(index); });
        r.watch->setWriteEnabled(true);
        attempting_.push_back(std::move(r));
        headStart_->start();
        return;
    }
    finishIfLost();
}

void ConnectRace::attemptDone(int index)
{
    for (size_t i = 0; i < attempting_.size(); ++i) {
        if (attempting_[i].index != index)
            continue;
        const int fd = attempting_[i].fd;
        const int error = SocketApi::pendingError(fd);
        if (error == 0) {
            attempting_[i].watch.reset();
            attempting_.erase(attempting_.begin() + qsizetype(i));
            win(index, fd);
            return;
        }
        attempting_[i].watch.reset();
        SocketApi::closeSocket(fd);
        attempting_.erase(attempting_.begin() + qsizetype(i));
        fail(index, error);
        // A failed attempt gives up the rest of its head start to the next address.
        headStart_->stop();
        startNext();
        return;
    }
}

void ConnectRace::win(int index, int fd)
{
    closeAll();
    running_ = false;
    ++race_;
    lost_ = nullptr;
    Won won = std::exchange(won_, nullptr);
    if (won)
        won(fd, attempts_[index].Address);
    else
        SocketApi::closeSocket(fd);
}

void ConnectRace::fail(int index, int error)
{
    attempts_[index].Error = error;
    attempts_[index].Reason = SocketApi::errorText(error);
}

void ConnectRace::finishIfLost()
{
    if (!running_ || !attempting_.empty() || next_ < attempts_.size())
        return;
    running_ = false;
    closeAll();
    const quint64 race = ++race_;
    // Told from the event loop: start may have found every address failing inside the call.
    QMetaObject::invokeMethod(
        this,
        [this, race] {
            if (race != race_)
                return;
            won_ = nullptr;
            Lost lost = std::exchange(lost_, nullptr);
            const int error =
                attempts_.isEmpty() ? SocketApi::invalidArgumentError() : attempts_.front().Error;
            if (lost)
                lost(error, attempts_);
        },
        Qt::QueuedConnection);
}

void ConnectRace::timedOut()
{
    if (!running_)
        return;
    for (Running& r : attempting_)
        fail(r.index, SocketApi::timedOutError());
    closeAll();
    const QString untried =
        QStringLiteral("not tried within %1 s").arg(double(bound_->interval()) / 1000.0);
    for (; next_ < attempts_.size(); ++next_) {
        attempts_[next_].Error = SocketApi::timedOutError();
        attempts_[next_].Reason = untried;
    }
    finishIfLost();
}
