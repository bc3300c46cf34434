// Echo throughput through the socket layer over loopback, beside the same echo done with plain
// blocking sockets and threads in the same run. Both sides verify every byte that comes back.
//
//   bench_net_echo [MiB]     (default 512)

#include "TWSocket.h"
#include "TWSocketClient.h"
#include "TWSocketServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr qint64 kBlock = 256 * 1024;
// Above this many queued bytes a sender stops producing until its queue has drained.
constexpr qint64 kHighWater = 4 * 1024 * 1024;
constexpr int kWatchdogMs = 600 * 1000;

QByteArray makePattern()
{
    QByteArray bytes(1 << 20, Qt::Uninitialized);
    quint32 x = 88172645u;
    for (char& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = char(x);
    }
    return bytes;
}

// Compares received bytes with the pattern repeated from stream offset `offset`.
bool matches(const QByteArray& pattern, qint64 offset, const char* data, qint64 size)
{
    while (size > 0) {
        const qint64 at = offset % pattern.size();
        const qint64 n = qMin(size, qint64(pattern.size()) - at);
        if (std::memcmp(pattern.constData() + at, data, size_t(n)) != 0)
            return false;
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

struct Outcome
{
    bool ok = false;
    double seconds = 0;
};

Outcome runLayer(const QByteArray& pattern, qint64 total)
{
    TWSocketServer server(nullptr);
    server.SetAddr(QStringLiteral("127.0.0.1"));
    server.SetPort(QStringLiteral("0"));
    server.OnClientConnect = [](TWSocketServer*, TWSocketClient* client, quint16) {
        client->OnDataAvailable = [](TWSocket* s, quint16) {
            s->SendStr(s->ReceiveStr());
            if (s->BufferedSendBytes() > kHighWater)
                s->PauseReading();
        };
        client->OnDataSent = [](TWSocket* s, quint16) { s->ResumeReading(); };
    };
    server.Listen();

    TWSocket client(nullptr);
    qint64 sent = 0;
    qint64 received = 0;
    bool ok = true;
    QElapsedTimer clock;
    const auto produce = [&](TWSocket* s) {
        while (sent < total && s->BufferedSendBytes() <= kHighWater) {
            const qint64 at = sent % pattern.size();
            const qint64 n = qMin(qMin(kBlock, total - sent), qint64(pattern.size()) - at);
            // A slice that shares the pattern's storage, as a relay forwards its chunks.
            s->SendStr(pattern.sliced(at, n));
            sent += n;
        }
    };
    client.OnSessionConnected = [&](TWSocket* s, quint16 error) {
        if (error != 0) {
            ok = false;
            QCoreApplication::quit();
            return;
        }
        produce(s);
    };
    client.OnDataSent = [&](TWSocket* s, quint16) { produce(s); };
    client.OnDataAvailable = [&](TWSocket* s, quint16) {
        const QByteArray chunk = s->ReceiveStr();
        if (!matches(pattern, received, chunk.constData(), chunk.size()))
            ok = false;
        received += chunk.size();
        if (received >= total || !ok)
            QCoreApplication::quit();
    };
    client.OnSessionClosed = [&](TWSocket*, quint16) {
        if (received < total)
            ok = false;
        QCoreApplication::quit();
    };
    client.SetAddr(QStringLiteral("127.0.0.1"));
    client.SetPort(QString::number(server.LocalPort()));

    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        ok = false;
        QCoreApplication::quit();
    });
    watchdog.start(kWatchdogMs);

    clock.start();
    client.Connect();
    QCoreApplication::exec();
    return {ok && received == total, clock.nsecsElapsed() / 1e9};
}

bool sendAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

void setTimeouts(int fd)
{
    timeval tv{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The same echo with blocking sockets: one thread echoes, one sends, the caller reads back.
Outcome runDirect(const QByteArray& pattern, qint64 total)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(listener, 1);
    socklen_t len = sizeof sa;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);

    QElapsedTimer clock;
    clock.start();
    std::thread echo([listener] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return;
        setTimeouts(fd);
        std::vector<char> buffer(static_cast<size_t>(kBlock));
        for (;;) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0 || !sendAll(fd, buffer.data(), n))
                break;
        }
        ::close(fd);
    });

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    setTimeouts(fd);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    std::thread sender([&, fd] {
        for (qint64 sent = 0; ok && sent < total;) {
            const qint64 at = sent % pattern.size();
            const qint64 n = qMin(qMin(kBlock, total - sent), qint64(pattern.size()) - at);
            if (!sendAll(fd, pattern.constData() + at, n))
                break;
            sent += n;
        }
    });

    std::vector<char> buffer(static_cast<size_t>(kBlock));
    qint64 received = 0;
    while (ok && received < total) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        ok = matches(pattern, received, buffer.data(), n);
        received += n;
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    ::shutdown(fd, SHUT_RDWR);
    sender.join();
    ::close(fd);
    echo.join();
    ::close(listener);
    return {ok && received == total, seconds};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qint64 mib = 512;
    if (argc > 1) {
        bool ok = false;
        mib = QByteArray(argv[1]).toLongLong(&ok);
        if (!ok || mib <= 0) {
            std::fprintf(stderr, "usage: %s [MiB]\n", argv[0]);
            return 2;
        }
    }
    const qint64 total = mib << 20;
    const QByteArray pattern = makePattern();

    const Outcome direct = runDirect(pattern, total);
    const Outcome layer = runLayer(pattern, total);
    if (!direct.ok || !layer.ok) {
        std::fprintf(stderr, "echo failed: direct %s, layer %s\n", direct.ok ? "ok" : "FAILED",
                     layer.ok ? "ok" : "FAILED");
        return 1;
    }
    const double directRate = mib / direct.seconds;
    const double layerRate = mib / layer.seconds;
    std::printf("echo of %lld MiB over loopback, every byte verified\n",
                static_cast<long long>(mib));
    std::printf("  direct blocking copy : %9.1f MiB/s (%.2f s)\n", directRate, direct.seconds);
    std::printf("  socket layer echo    : %9.1f MiB/s (%.2f s)\n", layerRate, layer.seconds);
    std::printf("  ratio layer / direct : %9.2f\n", layerRate / directRate);
    return 0;
}
