// The end of a transfer and bursts of connects, through Trafficlens and through socat in the same
// run: a transfer that ends with a half-close, to a slow and to a fast receiver, with the bytes
// that arrived; and 1,000 connects opened at once, with the time until every one was accepted
// and echoed.
//
// The relay and its log run in this process as in the program (main window and log window on the
// GUI thread and the offscreen platform, Listen pressed, the listener and the pairs on the relay's
// threads, as many as the program would start or TRAFFICLENS_THREADS); peers run in threads of
// their own with blocking or polled sockets on 127.0.0.1.
//
// Usage:
//   bench_closes [large MiB = 1024] [connects = 1000]
//   bench_closes lines [MiB = 512]
//   bench_closes serve LOCALPORT REMOTEPORT
// The second form measures line mode with 76-byte lines, with the relay's log entries dropped.
// The third form runs the relay, logging as usual, from 127.0.0.1:LOCALPORT (all addresses, as
// the program listens) to 127.0.0.1:REMOTEPORT until it is sent SIGTERM, for other clients to
// drive the in-process relay (http.sh drives the built program instead).

#include "DescriptorLimit.h"
#include "EntryWriter.h"
#include "InProcessRelay.h"
#include "LogStore.h"
#include "LoopbackTools.h"
#include "ProgramObjects.h"
#include "TLog.h"
#include "TMain.h"
#include "TWSocketServer.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace bench;

using Trafficlens = InProcessRelay;

// The bytes of a transfer: Bytes repeated. Made once, so that the source and the sink only copy
// and compare, and the relay is what is measured.
struct Pattern
{
    std::vector<char> bytes;
    char at(qint64 i) const { return bytes[size_t(i % qint64(bytes.size()))]; }
};

Pattern randomPattern()
{
    Pattern p;
    p.bytes.resize(1 << 20);
    for (size_t i = 0; i < p.bytes.size(); ++i)
        p.bytes[i] = char((i * 131 + i / 4099) & 0xFF);
    return p;
}

// Lines of 76 bytes: 74 printable bytes and CR LF.
constexpr qint64 kLineLength = 76;
Pattern linePattern()
{
    Pattern p;
    p.bytes.resize(size_t((1 << 20) / kLineLength * kLineLength));
    for (size_t i = 0; i < p.bytes.size(); ++i) {
        const qint64 at = qint64(i) % kLineLength;
        p.bytes[i] = at == kLineLength - 2   ? '\r'
                     : at == kLineLength - 1 ? '\n'
                                             : char('a' + (i / 7) % 26);
    }
    return p;
}

// Compares Size received bytes with the pattern from stream offset Offset on.
bool matches(const Pattern& p, qint64 offset, const char* data, qint64 size)
{
    const qint64 period = qint64(p.bytes.size());
    while (size > 0) {
        const qint64 at = offset % period;
        const qint64 n = std::min(size, period - at);
        if (std::memcmp(p.bytes.data() + at, data, size_t(n)) != 0)
            return false;
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

struct EndResult
{
    qint64 arrived = 0;
    bool intact = false;
    bool sinkSawEnd = false;
    bool resetSeen = false;
    double seconds = 0;
};

double mibPerSecond(const EndResult& r)
{
    return r.seconds > 0 ? double(r.arrived) / double(1 << 20) / r.seconds : 0;
}

// Sends Total bytes into EntryPort and half-closes; the sink accepted on SinkFd reads, slowly
// (64 KiB a millisecond at most) or as fast as it can, until the end of the stream, checks every
// byte and then closes. The source reads until its own end of stream, which must come without a
// reset. While the transfer runs, PumpGui runs the event loop of this thread.
EndResult halfCloseTransfer(quint16 entryPort, int sinkFd, qint64 total, bool slow, bool pumpGui,
                            const Pattern& pattern)
{
    EndResult result;
    std::atomic<int> finished{0};
    const auto start = Clock::now();

    std::thread sink([&] {
        const int fd = acceptOne(sinkFd);
        bool intact = fd >= 0;
        qint64 got = 0;
        std::vector<char> buf(64 * 1024);
        while (fd >= 0) {
            const ssize_t n = readSome(fd, buf.data(), buf.size(), 60000);
            if (n == 0) {
                result.sinkSawEnd = true;
                break;
            }
            if (n < 0) {
                result.resetSeen = result.resetSeen || errno == ECONNRESET;
                break;
            }
            intact = intact && matches(pattern, got, buf.data(), n);
            got += n;
            if (slow)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        result.seconds = seconds(Clock::now() - start);
        result.arrived = got;
        result.intact = intact && got == total;
        if (fd >= 0)
            close(fd);
        ++finished;
    });
    std::thread source([&] {
        const int fd = connectTo(entryPort);
        const qint64 period = qint64(pattern.bytes.size());
        qint64 sent = 0;
        while (fd >= 0 && sent < total) {
            const qint64 at = sent % period;
            const qint64 n = std::min(period - at, total - sent);
            if (!writeAll(fd, pattern.bytes.data() + at, size_t(n)))
                break;
            sent += n;
        }
        if (fd >= 0) {
            shutdown(fd, SHUT_WR);
            char c[4096];
            for (;;) {
                const ssize_t n = readSome(fd, c, sizeof c, 120000);
                if (n > 0)
                    continue;
                if (n < 0 && errno == ECONNRESET)
                    result.resetSeen = true;
                break;
            }
            close(fd);
        }
        ++finished;
    });
    if (pumpGui)
        runLoopUntil([&] { return finished == 2; }, 600000);
    source.join();
    sink.join();
    return result;
}

struct BurstResult
{
    int echoed = 0;
    double seconds = 0;
};

// Opens Count connections to Port at once, without waiting between them, sends each a message of
// its own and waits until every one has come back, at most TimeoutMs. The connections are closed
// at the end.
BurstResult burst(quint16 port, int count, int timeoutMs, const std::atomic<bool>* stop = nullptr)
{
    BurstResult result;
    struct Conn
    {
        int fd = -1;
        bool sent = false;
        std::string expect;
        std::string got;
        bool done = false;
    };
    std::vector<Conn> conns(static_cast<size_t>(count));
    const auto start = Clock::now();
    const sockaddr_in to = loopback(port);
    for (int i = 0; i < count; ++i) {
        Conn& c = conns[size_t(i)];
        c.expect = "hello " + std::to_string(i) + "\n";
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (c.fd >= 0 && ::connect(c.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
            errno != EINPROGRESS) {
            close(c.fd);
            c.fd = -1;
        }
    }
    std::vector<pollfd> fds;
    std::vector<size_t> index;
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    while (result.echoed < count && Clock::now() < deadline && !(stop && *stop)) {
        fds.clear();
        index.clear();
        for (size_t i = 0; i < conns.size(); ++i) {
            if (conns[i].fd < 0 || conns[i].done)
                continue;
            fds.push_back({conns[i].fd, short(conns[i].sent ? POLLIN : POLLOUT), 0});
            index.push_back(i);
        }
        if (fds.empty())
            break;
        if (poll(fds.data(), fds.size(), 50) <= 0)
            continue;
        for (size_t k = 0; k < fds.size(); ++k) {
            Conn& c = conns[index[k]];
            if (!fds[k].revents)
                continue;
            if (!c.sent) {
                int err = 0;
                socklen_t len = sizeof err;
                getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
                if (err != 0 || ::send(c.fd, c.expect.data(), c.expect.size(), MSG_NOSIGNAL) !=
                                    ssize_t(c.expect.size())) {
                    close(c.fd);
                    c.fd = -1;
                    continue;
                }
                c.sent = true;
                continue;
            }
            char buf[256];
            const ssize_t n = ::read(c.fd, buf, sizeof buf);
            if (n <= 0) {
                close(c.fd);
                c.fd = -1;
                continue;
            }
            c.got.append(buf, size_t(n));
            if (c.got == c.expect) {
                c.done = true;
                ++result.echoed;
            }
        }
    }
    result.seconds = seconds(Clock::now() - start);
    for (Conn& c : conns)
        if (c.fd >= 0)
            close(c.fd);
    return result;
}

Process startProcess(const std::vector<std::string>& args)
{
    Process p;
    p.pid = fork();
    if (p.pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return p;
}

// socat relaying from ListenPort to TargetPort, one process per connection, with Options added
// to its listening address.
Process startForkingSocat(quint16 listenPort, quint16 targetPort, const std::string& options)
{
    return startProcess(
        {"socat", "-b", "65536",
         "TCP-LISTEN:" + std::to_string(listenPort) + ",bind=127.0.0.1,reuseaddr,fork" + options,
         "TCP:127.0.0.1:" + std::to_string(targetPort)});
}

std::atomic<bool> terminateRequested{false};

// Line mode with 76-byte lines through socat and through Trafficlens with its entries dropped,
// so that the figure is the relay's own cost per line: framing, delivery, forwarding and sending.
int lineModeCost(qint64 mib)
{
    const qint64 total = (mib << 20) / kLineLength * kLineLength;
    const Pattern lines = linePattern();
    EndResult viaSocat;
    {
        const int sinkFd = listenOn();
        const quint16 relayPort = freePort();
        Process socat = startSocat(relayPort, portOf(sinkFd));
        if (waitListening(relayPort, 5000))
            viaSocat = halfCloseTransfer(relayPort, sinkFd, total, false, false, lines);
        socat.stop();
        close(sinkFd);
    }
    EndResult viaRelay;
    {
        SetLogEntrySink([](TColor, const QByteArray&, const QByteArray&) {});
        const int sinkFd = listenOn();
        Trafficlens relay(portOf(sinkFd));
        Log->LineMode1->trigger();
        if (relay.listening())
            viaRelay = halfCloseTransfer(relay.port, sinkFd, total, false, true, lines);
        relay.waitIdle();
        close(sinkFd);
        SetLogEntrySink({});
    }
    const double lineCount = double(total / kLineLength);
    printf("%lld MiB of %lld-byte lines, one way, then a half-close\n", static_cast<long long>(mib),
           static_cast<long long>(kLineLength));
    printf("%-36s %9s %9s %11s %8s\n", "path", "MiB/s", "intact", "ns/line", "x socat");
    const auto row = [&](const char* name, const EndResult& r) {
        const double ref = mibPerSecond(viaSocat);
        printf("%-36s %9.1f %9s %11.0f %8.2f\n", name, mibPerSecond(r), r.intact ? "yes" : "NO",
               r.seconds > 0 ? r.seconds * 1e9 / lineCount : 0,
               ref > 0 ? mibPerSecond(r) / ref : 0);
    };
    row("socat -b 65536", viaSocat);
    row("Trafficlens line mode, entries dropped", viaRelay);
    return viaRelay.intact ? 0 : 1;
}

int serve(quint16 localPort, quint16 remotePort)
{
    signal(SIGTERM, [](int) { terminateRequested = true; });
    signal(SIGINT, [](int) { terminateRequested = true; });
    Trafficlens relay(remotePort, false, false, localPort);
    if (!relay.listening())
        return 1;
    printf("listening on %u\n", unsigned(relay.port));
    fflush(stdout);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [] {
        if (terminateRequested)
            QApplication::quit();
    });
    poll.start(50);
    QApplication::exec();
    fprintf(stderr, "log entries: %lld\n", static_cast<long long>(Log->Store().entryCount()));
    return 0;
}

void printEnd(const char* path, const char* receiver, qint64 total, const EndResult& r,
              const EndResult& reference)
{
    const double ref = mibPerSecond(reference);
    printf("%-12s %-6s %10lld %12lld %6s %6s %6s %9.2f %9.1f %8.2f\n", path, receiver,
           static_cast<long long>(total), static_cast<long long>(r.arrived),
           r.intact ? "yes" : "NO", r.sinkSawEnd ? "yes" : "no", r.resetSeen ? "YES" : "no",
           r.seconds, mibPerSecond(r), ref > 0 ? mibPerSecond(r) / ref : 0);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    signal(SIGPIPE, SIG_IGN);
    RaiseDescriptorLimit();
    QApplication app(argc, argv);

    if (argc == 4 && std::strcmp(argv[1], "serve") == 0)
        return serve(quint16(atoi(argv[2])), quint16(atoi(argv[3])));
    printf("the relay on %d thread(s) of its own (0: on the GUI thread)\n", relayThreadCount());
    if (argc >= 2 && std::strcmp(argv[1], "lines") == 0)
        return lineModeCost(argc > 2 ? std::max(1, atoi(argv[2])) : 512);

    const qint64 largeMiB = argc > 1 ? std::max(1, atoi(argv[1])) : 1024;
    const int connects = argc > 2 ? std::max(1, atoi(argv[2])) : 1000;
    const Pattern raw = randomPattern();
    bool allOk = true;

    printf("Transfers that end with a half-close (source sends, then shuts down its sending "
           "side)\n");
    printf("%-12s %-6s %10s %12s %6s %6s %6s %9s %9s %8s\n", "path", "reader", "bytes", "arrived",
           "intact", "end", "reset", "seconds", "MiB/s", "x socat");
    for (const qint64 total : {qint64(8) << 20, largeMiB << 20}) {
        for (const bool slow : {true, false}) {
            EndResult viaSocat;
            {
                const int sinkFd = listenOn();
                const quint16 relayPort = freePort();
                Process socat = startSocat(relayPort, portOf(sinkFd));
                if (waitListening(relayPort, 5000))
                    viaSocat = halfCloseTransfer(relayPort, sinkFd, total, slow, false, raw);
                socat.stop();
                close(sinkFd);
            }
            EndResult viaRelay;
            {
                const int sinkFd = listenOn();
                Trafficlens relay(portOf(sinkFd));
                if (relay.listening())
                    viaRelay = halfCloseTransfer(relay.port, sinkFd, total, slow, true, raw);
                allOk = allOk && relay.waitIdle();
                close(sinkFd);
            }
            const char* reader = slow ? "slow" : "fast";
            printEnd("socat", reader, total, viaSocat, viaSocat);
            printEnd("Trafficlens", reader, total, viaRelay, viaSocat);
            allOk = allOk && viaRelay.intact && viaRelay.sinkSawEnd && !viaRelay.resetSeen;
        }
    }

    printf("\n%d connects opened at once, each echoing one message (time until all came back)\n",
           connects);
    printf("%-30s %8s %10s %12s %12s\n", "path", "echoed", "seconds", "t x default", "t x 4096");
    {
        EchoServer echo;
        struct Row
        {
            std::string name;
            BurstResult r;
        };
        std::vector<Row> rows;
        for (const std::string& options : {std::string(), std::string(",backlog=4096")}) {
            const quint16 relayPort = freePort();
            Process socat = startForkingSocat(relayPort, echo.port, options);
            BurstResult r;
            if (waitListening(relayPort, 5000))
                r = burst(relayPort, connects, 60000);
            socat.stop();
            rows.push_back({options.empty() ? "socat, default queue" : "socat, backlog=4096", r});
        }
        {
            Trafficlens relay(echo.port);
            BurstResult r;
            if (relay.listening()) {
                std::atomic<bool> finished{false};
                std::thread client([&] {
                    r = burst(relay.port, connects, 60000);
                    finished = true;
                });
                runLoopUntil([&] { return finished.load(); }, 70000);
                client.join();
            }
            allOk = allOk && relay.waitIdle() && r.echoed == connects;
            rows.push_back({"Trafficlens", r});
        }
        const double byDefault = rows[0].r.seconds;
        const double byLong = rows[1].r.seconds;
        for (const Row& row : rows)
            printf("%-30s %8d %10.3f %12.3f %12.2f\n", row.name.c_str(), row.r.echoed,
                   row.r.seconds, byDefault > 0 ? row.r.seconds / byDefault : 0,
                   byLong > 0 ? row.r.seconds / byLong : 0);
    }
    printf("\n%s\n", allOk ? "all checks passed" : "SOME CHECKS FAILED");
    return allOk ? 0 : 1;
}
