// Echo throughput through the socket layer over loopback, beside the same echo done with plain
// blocking sockets and threads in the same run. The layer's echo runs twice: in raw mode, where a
// chunk is whatever one read brought, and in line mode with 80-byte lines, where every line is a
// chunk of its own that the echo sends back on its own. Every byte that comes back is verified.
//
//   bench_net_echo [MiB] [line-mode MiB]     (defaults 512 and 64)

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

constexpr qsizetype kLineLength = 80;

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

// Printable 80-byte lines ending in CR LF, as a line-oriented protocol would send them; the size
// is a whole number of lines so that the pattern repeats on line boundaries.
QByteArray makeLinePattern()
{
    const qsizetype lines = (qsizetype(1) << 20) / kLineLength;
    QByteArray bytes(lines * kLineLength, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char('!' + x % 94);
    }
    for (qsizetype end = kLineLength; end <= bytes.size(); end += kLineLength) {
        bytes[end - 2] = '\r';
        bytes[end - 1] = '\n';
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

// The echo server is a TWSocketServer whose connections send every chunk back as they take it;
// in line mode each chunk is one line.
Outcome runLayer(const QByteArray& pattern, qint64 total, bool lineMode)
{
    TWSocketServer server(nullptr);
    server.SetAddr(QStringLiteral("127.0.0.1"));
    server.SetPort(QStringLiteral("0"));
    server.OnClientConnect = [lineMode](TWSocketServer*, TWSocketClient* client, quint16) {
        client->SetLineMode(lineMode);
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
    qint64 mib[2] = {512, 64};
    for (int i = 0; i < 2 && i + 1 < argc; ++i) {
        bool ok = false;
        mib[i] = QByteArray(argv[i + 1]).toLongLong(&ok);
        if (!ok || mib[i] <= 0) {
            std::fprintf(stderr, "usage: %s [MiB] [line-mode MiB]\n", argv[0]);
            return 2;
        }
    }
    const qint64 total = mib[0] << 20;
    // Whole lines only, so that no held rest is left waiting for a line end that never comes.
    const qint64 lineTotal = (mib[1] << 20) / kLineLength * kLineLength;
    const QByteArray pattern = makePattern();
    const QByteArray linePattern = makeLinePattern();

    const Outcome direct = runDirect(pattern, total);
    const Outcome raw = runLayer(pattern, total, false);
    const Outcome lines = runLayer(linePattern, lineTotal, true);
    if (!direct.ok || !raw.ok || !lines.ok) {
        std::fprintf(stderr, "echo failed: direct %s, layer raw %s, layer lines %s\n",
                     direct.ok ? "ok" : "FAILED", raw.ok ? "ok" : "FAILED",
                     lines.ok ? "ok" : "FAILED");
        return 1;
    }
    const double mibPerByte = 1.0 / (1 << 20);
    const double directRate = total * mibPerByte / direct.seconds;
    const double rawRate = total * mibPerByte / raw.seconds;
    const double lineRate = lineTotal * mibPerByte / lines.seconds;
    std::printf("echo over loopback, every byte verified\n");
    const QByteArray directLabel = "direct blocking copy, " + QByteArray::number(mib[0]) + " MiB";
    const QByteArray rawLabel = "socket layer, raw, " + QByteArray::number(mib[0]) + " MiB";
    const QByteArray lineLabel =
        "socket layer, 80-byte lines, " + QByteArray::number(mib[1]) + " MiB";
    std::printf("  %-36s: %8.1f MiB/s (%.2f s)\n", directLabel.constData(), directRate,
                direct.seconds);
    std::printf("  %-36s: %8.1f MiB/s (%.2f s)  %.3f x direct\n", rawLabel.constData(), rawRate,
                raw.seconds, rawRate / directRate);
    std::printf("  %-36s: %8.1f MiB/s (%.2f s)  %.3f x direct, %.2f us per line\n",
                lineLabel.constData(), lineRate, lines.seconds, lineRate / directRate,
                lines.seconds * 1e6 / double(lineTotal / kLineLength));
    return 0;
}
