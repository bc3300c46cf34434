// Throughput, latency, responsiveness and scale of the relay, measured side by side with a direct
// loopback connection and a plain relay process, in one run.
//
// The relay and its log run in this process exactly as in the program: main window and log window
// on the GUI thread and the offscreen platform, Listen pressed, the listener and the pairs on the
// relay's threads (as many as the program would start, or TRAFFICLENS_THREADS); sources, sinks and
// echo servers run in threads of their own with blocking sockets on 127.0.0.1, so they share no
// event loop with the relay.
//
// Usage: bench_relay [MiB per transfer = 1024] [ping-pongs = 10000] [concurrent pairs = 1000]
//        bench_relay spill [GiB = 20] [line-mode MiB = 2048] [large | lines [runs = 1] [cold]]
//
// The second form measures the log's spill to disk: the disk's own sequential rate (dd), then
// 2 GiB in text and hex mode, the large transfer in text mode with resident memory sampled every
// second, and 76-byte lines in line mode, each beside socat on the same data in the same run.
// With "large" only the large transfer and its socat row run (no dd), with "lines" only the
// line-mode rows, for quicker repeats; "lines 5" repeats them five times in one interleaved run
// and gives the medians. Before every line-mode row 2 GiB of page cache are filled and freed, so
// that the row does not pay the kernel for pages this kind of virtual machine has handed back to
// its host; "cold" leaves that out. Each Trafficlens line-mode row says how many bytes the
// process wrote to the disk per GiB relayed, and how busy the relay's threads were: a thread that
// was busy all the time was held back by its own work, not by the disk.

#include "EntryWriter.h"
#include "InProcessRelay.h"
#include "LogStore.h"
#include "LoopbackTools.h"
#include "ProcessProbe.h"
#include "ProgramObjects.h"
#include "SpillFile.h"
#include "TClient.h"
#include "TLog.h"
#include "TMain.h"
#include "TWSocketServer.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace bench;

// The data of a transfer: a pattern of 1 MiB repeated. In line mode it is lines of Line - 2
// printable bytes and CR LF, otherwise random bytes.
struct Pattern
{
    // A transfer in line mode must end with a whole line, or its last bytes would wait in the
    // relay for a line end that never comes; the pattern is therefore a whole number of lines.
    static constexpr size_t kLine = 80;
    explicit Pattern(bool lines, size_t line = kLine) : lineLength(lines ? line : 0)
    {
        bytes.resize(lines ? (size_t(1) << 20) / line * line : size_t(1) << 20);
        std::mt19937 gen(42);
        if (lines) {
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = (i % line == line - 2)   ? '\r'
                           : (i % line == line - 1) ? '\n'
                                                    : char(33 + gen() % 94);
        } else {
            for (char& c : bytes)
                c = char(gen());
        }
    }
    // The largest size up to Total that ends with a whole line.
    qint64 whole(qint64 total) const
    {
        return lineLength ? total / qint64(lineLength) * qint64(lineLength) : total;
    }
    size_t lineLength = 0;
    std::vector<char> bytes;
};

struct TransferResult
{
    double mibPerSecond = 0;
    double seconds = 0;
    bool intact = false;
    qint64 maxStallMs = -1;
    qint64 peakRss = 0; // sampled every second during the transfer
};

// Samples this process's resident memory every second while it lives.
class RssSampler
{
public:
    RssSampler()
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                peak = std::max<qint64>(peak, residentBytes());
                for (int i = 0; i < 100 && !stop_; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~RssSampler()
    {
        stop_ = true;
        thread_.join();
    }
    std::atomic<qint64> peak{0};

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Sends Total bytes from a source thread into EntryPort and receives them in a sink thread that
// accepted on SinkFd, checking every byte against the pattern. While Pump is set, the GUI event
// loop runs during the transfer and its longest gap between 5 ms ticks is measured.
TransferResult transfer(quint16 entryPort, int sinkFd, qint64 total, const Pattern& pattern,
                        bool pumpGui)
{
    std::atomic<bool> sinkDone{false};
    std::atomic<bool> intact{true};
    std::atomic<qint64> received{0};
    Clock::time_point start;
    Clock::time_point end;

    std::thread sink([&] {
        const int fd = acceptOne(sinkFd);
        if (fd < 0) {
            intact = false;
            sinkDone = true;
            return;
        }
        std::vector<char> buf(256 * 1024);
        const qint64 period = qint64(pattern.bytes.size());
        qint64 got = 0;
        while (got < total) {
            const ssize_t n = readSome(fd, buf.data(), buf.size(), 60000);
            if (n <= 0)
                break;
            qint64 off = 0;
            while (off < n) {
                const qint64 at = (got + off) % period;
                const qint64 run = std::min<qint64>(n - off, period - at);
                if (memcmp(buf.data() + off, pattern.bytes.data() + at, size_t(run)) != 0)
                    intact = false;
                off += run;
            }
            got += n;
            received = got;
        }
        end = Clock::now();
        if (got != total)
            intact = false;
        close(fd);
        sinkDone = true;
    });

    std::atomic<bool> sourceDone{false};
    std::thread source([&] {
        const int fd = connectTo(entryPort);
        if (fd < 0) {
            intact = false;
            sourceDone = true;
            return;
        }
        start = Clock::now();
        const qint64 period = qint64(pattern.bytes.size());
        qint64 sent = 0;
        while (sent < total) {
            const qint64 at = sent % period;
            const qint64 run = std::min<qint64>({total - sent, period - at, 256 * 1024});
            if (!writeAll(fd, pattern.bytes.data() + at, size_t(run)))
                break;
            sent += run;
        }
        // The source stays connected until the sink has everything: a relay may end the far
        // connection as soon as its near one closes.
        const auto deadline = Clock::now() + std::chrono::seconds(300);
        while (!sinkDone && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        close(fd);
        sourceDone = true;
    });

    TransferResult result;
    RssSampler rss;
    if (pumpGui) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 maxGap = 0;
        std::atomic<qint64> lastTick{0};
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (received > 0 && !sinkDone)
                maxGap = std::max(maxGap, now - last);
            last = now;
            lastTick = now;
        });
        // Where the GUI thread waits when it stalls: its kernel stack, read once, so that
        // a stall in the system (memory reclaim, a lock) can be told from one in our code.
        std::atomic<bool> watching{true};
        const pid_t guiThread = pid_t(syscall(SYS_gettid));
        std::string stallStack;
        std::thread watchdog([&] {
            while (watching) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (stallStack.empty() && received > 0 && !sinkDone &&
                    clock.elapsed() - lastTick > 45) {
                    std::ifstream stack("/proc/self/task/" + std::to_string(guiThread) + "/stack");
                    std::string line;
                    while (std::getline(stack, line) && stallStack.size() < 600)
                        stallStack += "    " + line + "\n";
                    if (stallStack.empty())
                        stallStack = "    (no kernel stack: the thread was running)\n";
                }
            }
        });
        tick.start(5);
        runLoopUntil([&] { return sinkDone && sourceDone; }, 600000);
        watching = false;
        watchdog.join();
        if (!stallStack.empty())
            printf("  GUI thread stalled over 45 ms; it was waiting in:\n%s", stallStack.c_str());
        result.maxStallMs = maxGap;
    } else {
        while (!(sinkDone && sourceDone))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    source.join();
    sink.join();
    result.intact = intact && received == total;
    result.peakRss = std::max<qint64>(rss.peak, residentBytes());
    const double s = seconds(end - start);
    result.seconds = s;
    result.mibPerSecond = s > 0 ? double(received) / (1024.0 * 1024.0) / s : 0;
    return result;
}

using Relay = InProcessRelay;

struct Latency
{
    double medianUs = 0;
    double p99Us = 0;
    bool ok = false;
};

// Ping-pongs of 64 bytes through EntryPort, run in a thread while the GUI loop runs.
Latency pingPong(quint16 entryPort, int rounds)
{
    std::vector<double> rtts;
    std::atomic<bool> done{false};
    bool ok = true;
    std::thread client([&] {
        const int fd = connectTo(entryPort);
        if (fd < 0) {
            ok = false;
            done = true;
            return;
        }
        char ping[64];
        memset(ping, 'p', sizeof ping);
        char pong[64];
        for (int i = 0; i < rounds && ok; ++i) {
            const auto t0 = Clock::now();
            if (!writeAll(fd, ping, sizeof ping)) {
                ok = false;
                break;
            }
            size_t got = 0;
            while (got < sizeof pong) {
                const ssize_t n = readSome(fd, pong + got, sizeof pong - got, 10000);
                if (n <= 0) {
                    ok = false;
                    break;
                }
                got += size_t(n);
            }
            rtts.push_back(seconds(Clock::now() - t0) * 1e6);
        }
        close(fd);
        done = true;
    });
    runLoopUntil([&] { return done.load(); }, 600000);
    client.join();
    Latency l;
    l.ok = ok && int(rtts.size()) == rounds;
    if (!rtts.empty()) {
        std::sort(rtts.begin(), rtts.end());
        l.medianUs = rtts[rtts.size() / 2];
        l.p99Us = rtts[std::min(rtts.size() - 1, size_t(double(rtts.size()) * 0.99))];
    }
    return l;
}

// Opens Count connections through the relay at once, sends each a message of its own and checks
// that each gets exactly its own message back.
int concurrentPairs(quint16 entryPort, EchoServer& echo, int count, double& secondsTaken)
{
    std::atomic<bool> done{false};
    std::atomic<int> intactCount{0};
    const auto t0 = Clock::now();
    std::thread client([&] {
        std::vector<int> fds;
        const int before = echo.accepted;
        for (int i = 0; i < count; ++i) {
            // The listener's queue holds 5 connections: keep only a few in flight at a time.
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            while (echo.accepted - before < i - 3 && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            const int fd = connectTo(entryPort);
            if (fd < 0)
                break;
            fds.push_back(fd);
        }
        std::vector<std::string> messages;
        for (size_t i = 0; i < fds.size(); ++i) {
            messages.push_back("pair " + std::to_string(i) + " says hello through the relay\r\n");
            writeAll(fds[i], messages[i].data(), messages[i].size());
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            std::string got;
            while (got.size() < messages[i].size()) {
                char buf[256];
                const ssize_t n = readSome(fds[i], buf, sizeof buf, 10000);
                if (n <= 0)
                    break;
                got.append(buf, size_t(n));
            }
            if (got == messages[i])
                ++intactCount;
        }
        for (int fd : fds)
            close(fd);
        done = true;
    });
    runLoopUntil([&] { return done.load(); }, 600000);
    client.join();
    secondsTaken = seconds(Clock::now() - t0);
    return intactCount;
}

struct SpillRow
{
    std::string name;
    TransferResult r;
    qint64 finalRss = 0;
    qint64 entries = 0;
    qint64 unlogged = -1;
    qint64 onDisk = 0;
    qint64 lines = 0;
    bool logged = true;
    // Bytes this process sent to the disk during the row, net of written pages it truncated
    // before they reached it, and the relay thread's CPU time during the transfer.
    qint64 diskBytes = 0;
    double relayCpuSeconds = 0;
};

// What this process has caused to be written to the disk so far: bytes counted when a page is
// dirtied, less those of dirty pages that were truncated before their write-back.
qint64 diskBytesWritten()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    qint64 value = 0;
    qint64 written = 0;
    qint64 cancelled = 0;
    while (io >> key >> value) {
        if (key == "write_bytes:")
            written = value;
        else if (key == "cancelled_write_bytes:")
            cancelled = value;
    }
    return written - cancelled;
}

// The CPU time of the threads that carry the traffic: the relay's threads ("relay N") together,
// or the GUI thread when the relay runs there. A transfer's single pair keeps one relay thread
// busy, so the sum is that thread's share, with the listener's few accepts beside it.
double relayCpuSeconds()
{
    double relay = 0;
    double gui = 0;
    bool threaded = false;
    for (const ThreadTime& t : threadTimes(getpid())) {
        if (t.name.rfind("relay ", 0) == 0) {
            relay += t.cpuSeconds;
            threaded = true;
        } else if (t.name == "main") {
            gui = t.cpuSeconds;
        }
    }
    return threaded ? relay : gui;
}

// Fills Bytes of page cache (an anonymous memory file, so that no disk is involved) and frees it
// again. This kind of virtual machine hands freed pages back to its host, and taking them back
// costs the kernel far more than the relay's work; after the fill, the pages a transfer needs
// are at hand, as on a machine that has been running a while.
void fillAndFreePageCache(qint64 bytes)
{
    const int fd = int(syscall(SYS_memfd_create, "page-cache-fill", 0));
    if (fd < 0)
        return;
    std::vector<char> block(size_t(1) << 20, 'f');
    for (qint64 done = 0; done < bytes; done += qint64(block.size())) {
        if (write(fd, block.data(), block.size()) != ssize_t(block.size()))
            break;
    }
    close(fd);
}

// One transfer through Trafficlens in a relay of its own; the final resident memory is read after
// the pair has closed, with the log still holding everything.
SpillRow trafficlensRow(const std::string& name, qint64 total, const Pattern& pattern, bool hex,
                        bool logged = true)
{
    SpillRow row;
    row.name = name;
    row.logged = logged;
    if (!logged)
        SetLogEntrySink([](TColor, const QByteArray&, const QByteArray&) {});
    const int sinkFd = listenOn();
    {
        Relay relay(portOf(sinkFd), hex, pattern.lineLength != 0);
        if (relay.listening()) {
            const qint64 diskBefore = diskBytesWritten();
            const double cpuBefore = relayCpuSeconds();
            row.r = transfer(relay.port, sinkFd, pattern.whole(total), pattern, true);
            row.relayCpuSeconds = relayCpuSeconds() - cpuBefore;
            relay.waitIdle();
            QCoreApplication::processEvents();
            row.diskBytes = diskBytesWritten() - diskBefore;
            row.finalRss = residentBytes();
            const LogStore& store = Log->Store();
            row.entries = store.entryCount();
            row.unlogged = store.unloggedBytesInAll();
            if (store.stopCount() > 0) {
                for (qsizetype i = 0, shown = 0; i < store.entryCount() && shown < 3; ++i) {
                    const QByteArray title = store.entryTitle(i);
                    if (title.startsWith("Log stopped") || title.startsWith("Log resumed")) {
                        printf("  note: %s\n", title.constData());
                        ++shown;
                    }
                }
            }
            if (store.stopCount() > 0)
                printf("  note: the log stopped %lld times during \"%s\", %lld bytes not logged\n",
                       static_cast<long long>(store.stopCount()), name.c_str(),
                       static_cast<long long>(store.unloggedBytesInAll()));
            row.onDisk = Log->MutableStore().bytesOnDisk();
            row.lines = pattern.lineLength ? pattern.whole(total) / qint64(pattern.lineLength) : 0;
        }
    }
    SetLogEntrySink({});
    close(sinkFd);
    return row;
}

SpillRow socatRow(const std::string& name, qint64 total, const Pattern& pattern)
{
    SpillRow row;
    row.name = name;
    const int sinkFd = listenOn();
    const quint16 relayPort = freePort();
    Process socat = startSocat(relayPort, portOf(sinkFd));
    if (waitListening(relayPort, 5000))
        row.r = transfer(relayPort, sinkFd, pattern.whole(total), pattern, false);
    socat.stop();
    close(sinkFd);
    return row;
}

void printSpillRow(const SpillRow& row, double reference)
{
    const double mib = 1048576.0;
    char stall[32] = "-";
    if (row.r.maxStallMs >= 0)
        snprintf(stall, sizeof stall, "%lld", static_cast<long long>(row.r.maxStallMs));
    char memory[64] = "-";
    if (row.finalRss > 0)
        snprintf(memory, sizeof memory, "%.0f / %.0f", double(row.r.peakRss) / mib,
                 double(row.finalRss) / mib);
    char perLine[32] = "-";
    if (row.lines > 0 && row.r.seconds > 0)
        snprintf(perLine, sizeof perLine, "%.0f", row.r.seconds * 1e9 / double(row.lines));
    printf("%-40s %8.1f %7.2f %6s %7s %13s %8s %10s\n", row.name.c_str(), row.r.mibPerSecond,
           reference > 0 ? row.r.mibPerSecond / reference : 0, row.r.intact ? "yes" : "NO", stall,
           memory, perLine,
           row.unlogged < 0    ? "-"
           : row.unlogged == 0 ? "all"
                               : "INCOMPLETE");
}

int spillBench(qint64 bigGib, qint64 lineMib, bool onlyLarge, bool onlyLines, int lineRuns,
               bool cold)
{
    const SpillFolder folder = ChooseSpillFolder(QString());
    struct statvfs fs = {};
    statvfs(QFile::encodeName(folder.path).constData(), &fs);
    const qint64 freeBytes = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    const qint64 diskBytes = qint64(fs.f_blocks) * qint64(fs.f_frsize);
    const SpillSettings defaults;
    const qint64 reserve =
        std::max(defaults.reserveBytes, diskBytes / 100 * defaults.reservePercent);
    // Every row's spill is gone before the next row starts; the largest one, plus the log's
    // reserve and 2 GiB for others, must fit.
    const qint64 gib = qint64(1) << 30;
    qint64 ddBytes = 8 * gib;
    const qint64 room = freeBytes - reserve - 2 * gib;
    printf("spill folder %s%s: %.1f GiB free of %.1f GiB, the log keeps %.1f GiB free\n",
           qPrintable(folder.path), folder.inMemory ? " (a memory file system)" : "",
           double(freeBytes) / double(gib), double(diskBytes) / double(gib),
           double(reserve) / double(gib));
    if (room < bigGib * gib) {
        const qint64 scaled = std::max<qint64>(1, room / gib);
        printf("NOTE: the disk is short; the large transfer is scaled down from %lld to %lld GiB\n",
               static_cast<long long>(bigGib), static_cast<long long>(scaled));
        bigGib = scaled;
    }
    ddBytes = std::min(ddBytes, std::max<qint64>(gib, room / gib * gib));
    const double dd =
        onlyLarge || onlyLines ? 0 : ddRate(QFile::encodeName(folder.path).toStdString(), ddBytes);
    printf("dd of %lld GiB, bs=4M conv=fdatasync: %.1f MiB/s\n\n",
           static_cast<long long>(ddBytes / gib), dd);

    const Pattern raw(false);
    const Pattern lines76(true, 76);
    const qint64 small = 2 * gib;
    const qint64 big = bigGib * gib;
    const qint64 lineBytes = lineMib << 20;

    printf("%-40s %8s %7s %6s %7s %13s %8s %10s\n", "path", "MiB/s", "x ref", "intact", "stall",
           "RSS peak/end", "ns/line", "logged");
    bool ok = true;
    auto check = [&](const SpillRow& row) { ok = ok && row.r.intact && row.unlogged <= 0; };

    if (!onlyLarge && !onlyLines) {
        const SpillRow socatSmall = socatRow("socat -b 65536, 2 GiB", small, raw);
        const SpillRow text = trafficlensRow("Trafficlens text log, 2 GiB", small, raw, false);
        const SpillRow hex = trafficlensRow("Trafficlens hex-dump log, 2 GiB", small, raw, true);
        printSpillRow(socatSmall, socatSmall.r.mibPerSecond);
        printSpillRow(text, socatSmall.r.mibPerSecond);
        printSpillRow(hex, socatSmall.r.mibPerSecond);
        check(text);
        check(hex);
    }

    const std::string bigName = std::to_string(bigGib) + " GiB";
    if (!onlyLines) {
        const SpillRow socatBig = socatRow("socat -b 65536, " + bigName, big, raw);
        const SpillRow textBig =
            trafficlensRow("Trafficlens text log, " + bigName, big, raw, false);
        const double bigReference =
            dd > 0 ? std::min(socatBig.r.mibPerSecond, dd) : socatBig.r.mibPerSecond;
        printSpillRow(socatBig, socatBig.r.mibPerSecond);
        printSpillRow(textBig, bigReference);
        printf("  (the large row's reference is min(socat %.1f, dd %.1f) = %.1f MiB/s; %.2f GiB on "
               "disk, "
               "%lld entries)\n",
               socatBig.r.mibPerSecond, dd, bigReference, double(textBig.onDisk) / double(gib),
               static_cast<long long>(textBig.entries));
        check(textBig);
    }
    if (onlyLarge) {
        printf("\n%s\n", ok ? "all checks passed" : "SOME CHECKS FAILED");
        return ok ? 0 : 1;
    }

    const std::string lineName = std::to_string(lineMib) + " MiB of 76-byte lines";
    const qint64 fill = cold ? 0 : 2 * gib;
    printf("line mode: %d run(s), %s before each row\n", lineRuns,
           cold ? "no page-cache fill" : "2 GiB of page cache filled and freed");
    std::vector<double> socatRates;
    std::vector<double> lineRates;
    std::vector<double> droppedRates;
    std::vector<double> ratios;
    for (int run = 0; run < lineRuns; ++run) {
        fillAndFreePageCache(fill);
        const SpillRow socatLines = socatRow("socat -b 65536, " + lineName, lineBytes, lines76);
        fillAndFreePageCache(fill);
        const SpillRow lineRow =
            trafficlensRow("Trafficlens line mode, " + lineName, lineBytes, lines76, false);
        fillAndFreePageCache(fill);
        const SpillRow lineDropped =
            trafficlensRow("(-) line mode, entries dropped", lineBytes, lines76, false, false);
        printSpillRow(socatLines, socatLines.r.mibPerSecond);
        printSpillRow(lineRow, socatLines.r.mibPerSecond);
        printSpillRow(lineDropped, socatLines.r.mibPerSecond);
        const double relayed = double(lineRow.lines) * double(lines76.lineLength);
        printf("  (line mode: %lld entries, %.2f GiB on disk; %.2f GiB written to the disk per GiB "
               "relayed, %.0f MiB/s; the relay's threads busy %.0f %% of the transfer; the log's "
               "share per line is about %.0f ns)\n",
               static_cast<long long>(lineRow.entries), double(lineRow.onDisk) / double(gib),
               relayed > 0 ? double(lineRow.diskBytes) / relayed : 0.0,
               lineRow.r.seconds > 0 ? double(lineRow.diskBytes) / 1048576.0 / lineRow.r.seconds
                                     : 0.0,
               lineRow.r.seconds > 0 ? 100.0 * lineRow.relayCpuSeconds / lineRow.r.seconds : 0.0,
               lineRow.lines > 0
                   ? (lineRow.r.seconds - lineDropped.r.seconds) * 1e9 / double(lineRow.lines)
                   : 0.0);
        check(lineRow);
        socatRates.push_back(socatLines.r.mibPerSecond);
        lineRates.push_back(lineRow.r.mibPerSecond);
        droppedRates.push_back(lineDropped.r.mibPerSecond);
        if (socatLines.r.mibPerSecond > 0)
            ratios.push_back(lineRow.r.mibPerSecond / socatLines.r.mibPerSecond);
    }
    if (lineRuns > 1) {
        const auto median = [](std::vector<double> v) {
            if (v.empty())
                return 0.0;
            std::sort(v.begin(), v.end());
            return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        };
        printf("medians of %d runs: socat %.1f MiB/s, Trafficlens line mode %.1f MiB/s (%.2f x "
               "socat; median of the runs' ratios %.2f), entries dropped %.1f MiB/s\n",
               lineRuns, median(socatRates), median(lineRates),
               median(socatRates) > 0 ? median(lineRates) / median(socatRates) : 0.0,
               median(ratios), median(droppedRates));
    }
    printf("\n%s\n", ok ? "all checks passed" : "SOME CHECKS FAILED");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    signal(SIGPIPE, SIG_IGN);
    raiseFileLimit();
    QApplication app(argc, argv);
    printf("the relay on %d thread(s) of its own (0: on the GUI thread)\n", relayThreadCount());
    if (argc > 1 && qstrcmp(argv[1], "spill") == 0) {
        const bool onlyLines = argc > 4 && qstrcmp(argv[4], "lines") == 0;
        int lineRuns = 1;
        bool cold = false;
        for (int i = 5; onlyLines && i < argc; ++i) {
            if (qstrcmp(argv[i], "cold") == 0)
                cold = true;
            else
                lineRuns = std::clamp(atoi(argv[i]), 1, 99);
        }
        return spillBench(argc > 2 ? std::max(1, atoi(argv[2])) : 20,
                          argc > 3 ? std::max(1, atoi(argv[3])) : 2048,
                          argc > 4 && qstrcmp(argv[4], "large") == 0, onlyLines, lineRuns, cold);
    }

    const qint64 mib = argc > 1 ? std::max(1, atoi(argv[1])) : 1024;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 10000;
    const int pairs = argc > 3 ? std::max(1, atoi(argv[3])) : 1000;
    const qint64 total = mib << 20;
    const Pattern raw(false);
    const Pattern lines(true);
    bool allOk = true;

    printf("Transfer of %lld MiB one way over 127.0.0.1\n", static_cast<long long>(mib));
    printf("%-34s %10s %9s %9s %9s %11s %14s\n", "path", "MiB/s", "x direct", "x socat", "intact",
           "stall (ms)", "RSS growth/B");

    struct Row
    {
        const char* name;
        TransferResult r;
        double rssPerByte;
    };
    std::vector<Row> rows;

    {
        const int sinkFd = listenOn();
        rows.push_back({"(a) direct", transfer(portOf(sinkFd), sinkFd, total, raw, false), 0});
        close(sinkFd);
    }
    {
        const int sinkFd = listenOn();
        const quint16 relayPort = freePort();
        Process socat = startSocat(relayPort, portOf(sinkFd));
        if (waitListening(relayPort, 5000))
            rows.push_back(
                {"(b) socat -b 65536", transfer(relayPort, sinkFd, total, raw, false), 0});
        else
            rows.push_back({"(b) socat -b 65536 (did not start)", {}, 0});
        socat.stop();
        close(sinkFd);
    }
    struct Mode
    {
        const char* name;
        bool hex;
        bool line;
        bool logged;
    };
    // The last two rows are no product figures: they forward without logging, to show what the log
    // costs.
    for (const Mode& mode : {Mode{"(c) Trafficlens, text log", false, false, true},
                             Mode{"(d) Trafficlens, hex-dump log", true, false, true},
                             Mode{"(e) Trafficlens, line mode, 80 B", false, true, true},
                             Mode{"(-) relay alone, entries dropped", false, false, false},
                             Mode{"(-) line mode, entries dropped", false, true, false}}) {
        if (!mode.logged)
            SetLogEntrySink([](TColor, const QByteArray&, const QByteArray&) {});
        const int sinkFd = listenOn();
        const qint64 rssBefore = residentBytes();
        TransferResult r;
        double rssPerByte = 0;
        {
            Relay relay(portOf(sinkFd), mode.hex, mode.line);
            if (relay.listening()) {
                const qint64 size =
                    mode.line ? total / qint64(Pattern::kLine) * qint64(Pattern::kLine) : total;
                r = transfer(relay.port, sinkFd, size, mode.line ? lines : raw, true);
                relay.waitIdle();
                rssPerByte = double(residentBytes() - rssBefore) / double(total);
            }
        }
        rows.push_back({mode.name, r, rssPerByte});
        SetLogEntrySink({});
        close(sinkFd);
    }
    const double direct = rows[0].r.mibPerSecond;
    const double socat = rows[1].r.mibPerSecond;
    for (const Row& row : rows) {
        allOk = allOk && row.r.intact;
        char stall[32] = "-";
        if (row.r.maxStallMs >= 0)
            snprintf(stall, sizeof stall, "%lld", static_cast<long long>(row.r.maxStallMs));
        char rss[32] = "-";
        if (row.rssPerByte > 0)
            snprintf(rss, sizeof rss, "%.2f", row.rssPerByte);
        printf("%-34s %10.1f %9.2f %9.2f %9s %11s %14s\n", row.name, row.r.mibPerSecond,
               direct > 0 ? row.r.mibPerSecond / direct : 0,
               socat > 0 ? row.r.mibPerSecond / socat : 0, row.r.intact ? "yes" : "NO", stall, rss);
    }

    printf("\n64-byte ping-pong, %d rounds, round-trip time in microseconds\n", rounds);
    {
        EchoServer echo;
        const Latency d = pingPong(echo.port, rounds);
        Latency t;
        {
            Relay relay(echo.port, false, false);
            if (relay.listening())
                t = pingPong(relay.port, rounds);
            relay.waitIdle();
        }
        Latency q;
        {
            SetLogEntrySink([](TColor, const QByteArray&, const QByteArray&) {});
            Relay relay(echo.port, false, false);
            if (relay.listening())
                q = pingPong(relay.port, rounds);
            relay.waitIdle();
            SetLogEntrySink({});
        }
        allOk = allOk && d.ok && t.ok && q.ok;
        printf("%-34s %10s %9s\n", "path", "median", "p99");
        printf("%-34s %10.1f %9.1f\n", "direct", d.medianUs, d.p99Us);
        printf("%-34s %10.1f %9.1f\n", "Trafficlens (text log)", t.medianUs, t.p99Us);
        printf("%-34s %10.1f %9.1f%s\n", "added by the relay", t.medianUs - d.medianUs,
               t.p99Us - d.p99Us, t.ok ? "" : "  (FAILED)");
        printf("%-34s %10.1f %9.1f\n", "(-) relay alone, entries dropped", q.medianUs, q.p99Us);
    }

    printf("\n%d concurrent pairs, each echoing one message\n", pairs);
    {
        EchoServer echo;
        Relay relay(echo.port, false, false);
        double taken = 0;
        const int intactCount =
            relay.listening() ? concurrentPairs(relay.port, echo, pairs, taken) : 0;
        relay.waitIdle();
        allOk = allOk && intactCount == pairs;
        printf("intact: %d of %d, in %.2f s; log entries: %lld\n", intactCount, pairs, taken,
               static_cast<long long>(Log->Store().entryCount()));
    }
    printf("\n%s\n", allOk ? "all checks passed" : "SOME CHECKS FAILED");
    return allOk ? 0 : 1;
}
