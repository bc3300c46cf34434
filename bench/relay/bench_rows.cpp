// The relay's rows measured from outside, against the program as it is built: bulk transfers in
// text and hex mode, line mode with 76-byte lines and a 64-byte ping-pong, each interleaved with
// socat relaying the same data in the same run, each run with the cost the kernel counted for the
// relaying process.
//
// The program under test runs as a child process on the offscreen platform, started with its
// command line (listen, bind to 127.0.0.1, remote, start) and stopped by its pid; socat runs the
// same way with a process per connection. Sources, sinks and the echo server are threads of this
// driver with blocking sockets on 127.0.0.1. Every wait is bounded.
//
// Usage: bench_rows [options] bulk [GiB = 2] [runs = 5]      socat, text, hex; then the medians
//        bench_rows [options] lines [GiB = 2] [runs = 5]     socat, line mode with 76-byte lines
//        bench_rows [options] pingpong [rounds = 10000] [runs = 5]
//        bench_rows fill [GiB = 2]                           fill and free the page cache once
//        bench_rows disk                                     the disk's write rate (dd of 2 GiB)
//        bench_rows probe PID        one line: CPU seconds, minor faults, bytes written, VmHWM
//                                    and VmRSS in bytes, the system's page allocations in bytes,
//                                    the milliseconds the log's disk has been busy
//        bench_rows settle PID       waits (at most 10 s) until PID's CPU time stands still
// The last three serve http.sh, which measures the same way around ApacheBench.
// Options:
//   --program PATH   the program (default build/relay/trafficlens)
//   --arg ARG        handed on to the program, repeatable (--arg --threads --arg 4)
//   --cpus LIST      the relay (program or socat) bound to these CPUs, this driver to the others
//   --cold           no fill of the page cache before each run
//   --fill GiB       how much page cache to fill and free before each run (default 2)
//   --disk MiB/s     the disk's write rate, shown beside the rows; default: dd of 2 GiB in the
//                    program's spill folder at the start, 0 to skip

#include "LoopbackTools.h"
#include "ProcessProbe.h"
#include "RelayProcess.h"
#include "SpillFile.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <unistd.h>

namespace {

using namespace bench;

constexpr double kMiB = 1048576.0;
constexpr double kGiB = 1073741824.0;

struct Options
{
    std::string program = "build/relay/trafficlens";
    std::vector<std::string> programArgs;
    std::vector<int> cpus;
    std::string cpuText = "all";
    bool cold = false;
    qint64 fillBytes = qint64(2) << 30;
    double diskRate = -1;
    std::string spillFolder;
};

enum class Path
{
    Socat,
    Text,
    Hex,
    Lines,
};

const char* pathName(Path p)
{
    switch (p) {
    case Path::Socat:
        return "socat";
    case Path::Text:
        return "text";
    case Path::Hex:
        return "hex";
    case Path::Lines:
        return "lines";
    }
    return "?";
}

double spillFolderDiskRate()
{
    const QString folder = ChooseSpillFolder(QString()).path;
    return ddRate(QFile::encodeName(folder).toStdString(), qint64(2) << 30);
}

// The relay of one run: socat, or the program in the mode of Path.
RelayProcess startRelay(const Options& o, Path path, quint16 remote)
{
    if (path == Path::Socat)
        return RelayProcess(RelayProcess::Socat, {}, o.cpus, remote);
    std::vector<std::string> argv{o.program};
    if (path == Path::Hex)
        argv.push_back("--hex");
    if (path == Path::Lines)
        argv.push_back("--line-mode");
    argv.insert(argv.end(), o.programArgs.begin(), o.programArgs.end());
    return RelayProcess(RelayProcess::Program, argv, o.cpus, remote);
}

struct Run
{
    Path path = Path::Socat;
    int round = 0;
    qint64 bytes = 0;
    double seconds = 0;
    bool intact = false;
    ProcessCounters before;
    ProcessCounters after;
    qint64 pageAllocations = 0;
    qint64 diskBusyMs = -1;
    std::vector<double> rtts;
    std::vector<ThreadTime> threads; // CPU time per thread name during the run

    double mibPerSecond() const { return seconds > 0 ? double(bytes) / kMiB / seconds : 0; }
    double gib() const { return double(bytes) / kGiB; }
    double cpuPerGib() const
    {
        return gib() > 0 ? (after.cpuSeconds - before.cpuSeconds) / gib() : 0;
    }
    double faultsPerGib() const
    {
        return gib() > 0 ? double(after.minorFaults - before.minorFaults) / gib() : 0;
    }
    double allocMibPerGib() const { return gib() > 0 ? double(pageAllocations) / kMiB / gib() : 0; }
    double writeMibPerGib() const
    {
        return gib() > 0 ? double(after.writeBytes - before.writeBytes) / kMiB / gib() : 0;
    }
    double writeRate() const
    {
        return seconds > 0 ? double(after.writeBytes - before.writeBytes) / kMiB / seconds : 0;
    }
};

void prepare(const Options& o)
{
    if (!o.cold && !fillAndFreePageCache(o.fillBytes))
        printf("  note: the page cache could not be filled\n");
}

Run transferRun(const Options& o, Path path, int round, qint64 total,
                const std::vector<char>& pattern)
{
    prepare(o);
    Run run;
    run.path = path;
    run.round = round;
    const int sinkFd = listenOn(0, 4096);
    {
        RelayProcess relay = startRelay(o, path, portOf(sinkFd));
        if (relay.listening) {
            run.before = readCounters(relay.process.pid);
            const std::vector<ThreadTime> threadsBefore = threadTimes(relay.process.pid);
            const qint64 allocated = systemPageAllocations();
            const qint64 busy = diskBusyMs(o.spillFolder);
            const TransferOutcome t = blockingTransfer(relay.port, sinkFd, total, pattern);
            const qint64 busyAfter = diskBusyMs(o.spillFolder);
            if (busy >= 0 && busyAfter >= 0)
                run.diskBusyMs = busyAfter - busy;
            relay.settle();
            run.after = readCounters(relay.process.pid);
            run.threads = threadTimeSpent(threadsBefore, threadTimes(relay.process.pid));
            run.pageAllocations = systemPageAllocations() - allocated;
            run.bytes = t.received;
            run.seconds = t.seconds;
            run.intact = t.intact;
        } else {
            printf("  note: %s did not start listening\n", pathName(path));
        }
    }
    close(sinkFd);
    return run;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Whether the disk that holds the log's files was the limit: busy for at least 90 % of the run
// (the time with a request in flight, as iostat's utilisation), with the share in brackets.
std::string diskBound(const Run& r)
{
    if (r.diskBusyMs < 0 || r.seconds <= 0)
        return "?";
    const double busy = double(r.diskBusyMs) / (r.seconds * 1000.0);
    char text[32];
    snprintf(text, sizeof text, "%s %.0f%%", busy >= 0.9 ? "yes" : "no", std::min(busy, 1.0) * 100);
    return text;
}

// Whether the program wrote about as many bytes towards the disk as it relayed. The log keeps
// every byte in its spill file, so a log that stopped during the run falls short by what it did
// not keep, and a stop lasts at least until the next poll, half a second of traffic. What is
// allowed short is 1 % and the staging buffers that may still wait to be handed to the writers
// at the end (8 MiB).
const char* everyByteLogged(const Run& r)
{
    if (r.path == Path::Socat)
        return "-";
    const double written = double(r.after.writeBytes - r.before.writeBytes);
    return written >= 0.99 * double(r.bytes) - 8 * kMiB ? "yes" : "SHORT";
}

// Where the program's CPU time went: each thread name's share of the run, busiest first; a
// thread that took less than 1 % of the run is left out.
void printThreads(const Run& r)
{
    std::vector<ThreadTime> busy = r.threads;
    std::sort(busy.begin(), busy.end(),
              [](const ThreadTime& a, const ThreadTime& b) { return a.cpuSeconds > b.cpuSeconds; });
    std::string line;
    for (const ThreadTime& t : busy) {
        if (r.seconds <= 0 || t.cpuSeconds < 0.01 * r.seconds)
            continue;
        char part[96];
        snprintf(part, sizeof part, "%s%s %.0f%%", line.empty() ? "" : ", ", t.name.c_str(),
                 t.cpuSeconds / r.seconds * 100);
        line += part;
    }
    if (!line.empty())
        printf("       threads (CPU time / run time): %s\n", line.c_str());
}

void printTransferHeader()
{
    printf("%-6s %5s %8s %7s %6s %9s %10s %9s %9s %6s %10s %7s %7s %7s\n", "path", "run", "MiB/s",
           "x socat", "intact", "cpu s/GiB", "minflt/GiB", "pgalloc", "write", "logged",
           "disk-bound", "HWM MiB", "RSS MiB", "ns/line");
    printf("%-6s %5s %8s %7s %6s %9s %10s %9s %9s %6s %10s %7s %7s %7s\n", "", "", "", "", "", "",
           "", "MiB/GiB", "MiB/GiB", "", "", "", "", "");
}

void printTransferRow(const Run& r, double socatRate, size_t lineLength,
                      const char* label = nullptr)
{
    char perLine[32] = "-";
    if (lineLength > 0 && r.bytes > 0)
        snprintf(perLine, sizeof perLine, "%.0f",
                 r.seconds * 1e9 / (double(r.bytes) / double(lineLength)));
    char round[16];
    snprintf(round, sizeof round, "%d", r.round);
    printf("%-6s %5s %8.1f %7.2f %6s %9.2f %10.0f %9.0f %9.0f %6s %10s %7.0f %7.0f %7s\n",
           pathName(r.path), label ? label : round, r.mibPerSecond(),
           socatRate > 0 ? r.mibPerSecond() / socatRate : 0, r.intact ? "yes" : "NO", r.cpuPerGib(),
           r.faultsPerGib(), r.allocMibPerGib(), r.writeMibPerGib(), everyByteLogged(r),
           diskBound(r).c_str(), double(r.after.vmHwm) / kMiB, double(r.after.vmRss) / kMiB,
           perLine);
    fflush(stdout);
}

// The median of every column over the runs of one path, as one row.
Run medianRun(const std::vector<Run>& runs, Path path)
{
    std::vector<double> rate, cpu, faults, alloc, write, hwm, rss, busy;
    Run m;
    m.path = path;
    m.intact = true;
    for (const Run& r : runs) {
        if (r.path != path)
            continue;
        m.intact = m.intact && r.intact;
        rate.push_back(r.seconds > 0 ? r.seconds / double(r.bytes) : 0);
        cpu.push_back(r.after.cpuSeconds - r.before.cpuSeconds);
        faults.push_back(double(r.after.minorFaults - r.before.minorFaults));
        alloc.push_back(double(r.pageAllocations));
        write.push_back(double(r.after.writeBytes - r.before.writeBytes));
        hwm.push_back(double(r.after.vmHwm));
        rss.push_back(double(r.after.vmRss));
        busy.push_back(r.seconds > 0 ? double(r.diskBusyMs) / r.seconds : -1);
        m.bytes = r.bytes;
    }
    m.seconds = median(rate) * double(m.bytes);
    m.after.cpuSeconds = median(cpu);
    m.after.minorFaults = qint64(median(faults));
    m.pageAllocations = qint64(median(alloc));
    m.after.writeBytes = qint64(median(write));
    m.after.vmHwm = qint64(median(hwm));
    m.after.vmRss = qint64(median(rss));
    m.diskBusyMs = qint64(median(busy) * m.seconds);
    return m;
}

void describe(const Options& o, const char* what)
{
    printf(
        "%s; relay on CPUs %s%s; %s before each run", what, o.cpuText.c_str(),
        o.cpus.empty() ? "" : " (this driver on the others)",
        o.cold
            ? "cold: no fill of the page cache"
            : (std::to_string(o.fillBytes >> 30) + " GiB of page cache filled and freed").c_str());
    printf("; program %s", o.program.c_str());
    for (const std::string& a : o.programArgs)
        printf(" %s", a.c_str());
    printf("\n");
    if (o.diskRate > 0)
        printf("disk write rate %.1f MiB/s (dd of 2 GiB, conv=fdatasync) in %s; a run is "
               "disk-bound when that disk was busy 90 %% of it\n",
               o.diskRate, o.spillFolder.c_str());
}

bool transferRows(const Options& o, const std::vector<Path>& paths, qint64 total, int runs,
                  size_t lineLength)
{
    std::vector<char> pattern;
    if (lineLength > 0) {
        pattern.resize((size_t(1) << 20) / lineLength * lineLength);
        std::mt19937 gen(42);
        for (size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = i % lineLength == lineLength - 2   ? '\r'
                         : i % lineLength == lineLength - 1 ? '\n'
                                                            : char(33 + gen() % 94);
        total = total / qint64(lineLength) * qint64(lineLength);
    } else {
        pattern.resize(size_t(1) << 20);
        std::mt19937 gen(42);
        for (char& c : pattern)
            c = char(gen());
    }
    printTransferHeader();
    std::vector<Run> all;
    bool ok = true;
    for (int round = 1; round <= runs; ++round) {
        double socatRate = 0;
        for (Path p : paths) {
            Run r = transferRun(o, p, round, total, pattern);
            if (p == Path::Socat)
                socatRate = r.mibPerSecond();
            printTransferRow(r, socatRate, lineLength);
            if (p != Path::Socat)
                printThreads(r);
            ok = ok && r.intact;
            all.push_back(std::move(r));
        }
    }
    printf("median of %d runs (x socat: the ratio of the medians)\n", runs);
    const Run socat = medianRun(all, Path::Socat);
    for (Path p : paths)
        printTransferRow(medianRun(all, p), socat.mibPerSecond(), lineLength, "med");
    printf("\n%s\n", ok ? "every byte arrived intact" : "SOME TRANSFERS FAILED");
    return ok;
}

bool pingPongRows(const Options& o, int rounds, int runs)
{
    EchoServer echo;
    printf("%-6s %5s %10s %10s %10s %7s %12s %10s %11s %7s %7s\n", "path", "run", "median us",
           "p99 us", "longest us", "x socat", "cpu us/round", "minflt", "pgalloc MiB", "HWM MiB",
           "RSS MiB");
    std::vector<Run> all;
    bool ok = true;
    // The first round trips pay for the connection and the remote side's connect; they are
    // measured but left out.
    const int warmUp = std::min(100, rounds / 10);
    for (int round = 1; round <= runs; ++round) {
        double socatP99 = 0;
        for (Path p : {Path::Socat, Path::Text}) {
            prepare(o);
            Run r;
            r.path = p;
            r.round = round;
            {
                RelayProcess relay = startRelay(o, p, echo.port);
                if (relay.listening) {
                    r.before = readCounters(relay.process.pid);
                    const qint64 allocated = systemPageAllocations();
                    std::vector<double> rtts = pingPongRounds(relay.port, rounds + warmUp);
                    r.intact = int(rtts.size()) == rounds + warmUp;
                    if (!rtts.empty())
                        rtts.erase(rtts.begin(),
                                   rtts.begin() +
                                       std::min<qsizetype>(warmUp, qsizetype(rtts.size())));
                    r.rtts = std::move(rtts);
                    relay.settle();
                    r.after = readCounters(relay.process.pid);
                    r.pageAllocations = systemPageAllocations() - allocated;
                }
            }
            const RoundTrips s = summariseRoundTrips(r.rtts);
            if (p == Path::Socat)
                socatP99 = s.p99;
            printf("%-6s %5d %10.1f %10.1f %10.1f %7.2f %12.1f %10lld %11.0f %7.0f %7.0f%s\n",
                   pathName(p), round, s.median, s.p99, s.longest,
                   socatP99 > 0 ? s.p99 / socatP99 : 0,
                   r.rtts.empty() ? 0
                                  : (r.after.cpuSeconds - r.before.cpuSeconds) * 1e6 /
                                        double(r.rtts.size() + size_t(warmUp)),
                   static_cast<long long>(r.after.minorFaults - r.before.minorFaults),
                   double(r.pageAllocations) / kMiB, double(r.after.vmHwm) / kMiB,
                   double(r.after.vmRss) / kMiB, r.intact ? "" : "  (FAILED)");
            fflush(stdout);
            ok = ok && r.intact;
            all.push_back(std::move(r));
        }
    }
    printf("over all %d runs (x socat: p99 against p99)\n", runs);
    RoundTrips socat;
    for (Path p : {Path::Socat, Path::Text}) {
        std::vector<double> rtts;
        for (const Run& r : all)
            if (r.path == p)
                rtts.insert(rtts.end(), r.rtts.begin(), r.rtts.end());
        const RoundTrips s = summariseRoundTrips(rtts);
        if (p == Path::Socat)
            socat = s;
        printf("%-6s %5s %10.1f %10.1f %10.1f %7.2f   (median x socat %.2f)\n", pathName(p), "all",
               s.median, s.p99, s.longest, socat.p99 > 0 ? s.p99 / socat.p99 : 0,
               socat.median > 0 ? s.median / socat.median : 0);
    }
    printf("\n%s\n", ok ? "every round trip came back" : "SOME ROUND TRIPS FAILED");
    return ok;
}

int usage()
{
    fprintf(stderr, "usage: bench_rows [--program PATH] [--arg ARG]... [--cpus LIST] [--cold] "
                    "[--fill GiB] [--disk MiB/s] bulk|lines [GiB] [runs] | pingpong [rounds] "
                    "[runs] | fill [GiB]\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    signal(SIGPIPE, SIG_IGN);
    raiseFileLimit();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Options o;
    int i = 1;
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc && option != "--cold")
            return usage();
        if (option == "--program") {
            o.program = argv[++i];
        } else if (option == "--arg") {
            o.programArgs.push_back(argv[++i]);
        } else if (option == "--cpus") {
            o.cpuText = argv[++i];
            o.cpus = parseCpuList(o.cpuText);
            if (o.cpus.empty())
                return usage();
        } else if (option == "--cold") {
            o.cold = true;
        } else if (option == "--fill") {
            o.fillBytes = qint64(std::max(1, atoi(argv[++i]))) << 30;
        } else if (option == "--disk") {
            o.diskRate = atof(argv[++i]);
        } else {
            return usage();
        }
    }
    if (i >= argc)
        return usage();
    const std::string command = argv[i];
    const auto number = [&](int at, long fallback) {
        return i + at < argc ? std::max(1L, atol(argv[i + at])) : fallback;
    };
    if (command == "fill")
        return fillAndFreePageCache(qint64(number(1, 2)) << 30) ? 0 : 1;
    if (command == "disk") {
        printf("%.1f\n", spillFolderDiskRate());
        return 0;
    }
    if ((command == "probe" || command == "settle") && i + 1 < argc) {
        const pid_t pid = pid_t(atol(argv[i + 1]));
        if (command == "settle") {
            settleProcess(pid);
            return 0;
        }
        const ProcessCounters c = readCounters(pid);
        const std::string folder =
            QFile::encodeName(ChooseSpillFolder(QString()).path).toStdString();
        printf("%.2f %lld %lld %lld %lld %lld %lld\n", c.cpuSeconds,
               static_cast<long long>(c.minorFaults), static_cast<long long>(c.writeBytes),
               static_cast<long long>(c.vmHwm), static_cast<long long>(c.vmRss),
               static_cast<long long>(systemPageAllocations()),
               static_cast<long long>(diskBusyMs(folder)));
        return c.ok ? 0 : 1;
    }
    o.spillFolder = QFile::encodeName(ChooseSpillFolder(QString()).path).toStdString();
    if (!o.cpus.empty() && !bindToCpus(0, otherCpus(o.cpus)))
        printf("note: this driver could not be kept off CPUs %s\n", o.cpuText.c_str());
    if (access(o.program.c_str(), X_OK) != 0) {
        fprintf(stderr, "bench_rows: %s is not an executable program\n", o.program.c_str());
        return 2;
    }
    if (command == "pingpong") {
        const int rounds = int(number(1, 10000));
        const int runs = int(number(2, 5));
        describe(o, ("64-byte ping-pong through the relay to an echo server, " +
                     std::to_string(rounds) + " round trips per run, " + std::to_string(runs) +
                     " runs interleaved")
                        .c_str());
        return pingPongRows(o, rounds, runs) ? 0 : 1;
    }
    if (command != "bulk" && command != "lines")
        return usage();
    const qint64 gib = number(1, 2);
    const int runs = int(number(2, 5));
    if (o.diskRate < 0)
        o.diskRate = spillFolderDiskRate();
    const bool lines = command == "lines";
    describe(o, (std::to_string(gib) + " GiB one way" + (lines ? " in 76-byte lines" : "") + ", " +
                 std::to_string(runs) + " runs interleaved")
                    .c_str());
    const bool ok = lines
                        ? transferRows(o, {Path::Socat, Path::Lines}, gib << 30, runs, 76)
                        : transferRows(o, {Path::Socat, Path::Text, Path::Hex}, gib << 30, runs, 0);
    return ok ? 0 : 1;
}
