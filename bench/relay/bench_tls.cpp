// The relay with TLS on both sides, measured from outside against the program as it is built,
// each row beside socat relaying the same TLS in the same run: OPENSSL-LISTEN towards the client,
// OPENSSL towards the server, with the same P-256 certificate that the program is given with
// --local-tls file. The client and the server are threads of this driver that speak TLS 1.3 with
// TLS_AES_128_GCM_SHA256 only, so both relays negotiate that suite on both sides.
//
// Usage: bench_tls [options] bulk [GiB = 2] [runs = 3]        2 GiB one way, socat and program
//        bench_tls [options] handshakes [count = 1000] [concurrent = 100] [runs = 3]
//        bench_tls [options] pingpong [rounds = 10000] [runs = 3]
//        bench_tls [options] generate [names = 100]   --local-tls generate: the first handshake
//                                                     for each name, then the same names again
//        bench_tls [options] all                      every row with its defaults
// Options:
//   --program PATH   the program (default build/relay/trafficlens)
//   --cpus LIST      the relay (program or socat) bound to these CPUs
//   --cold           no fill of the page cache before each run
//   --fill GiB       how much page cache to fill and free before each run (default 2)
//
// The program runs with a data folder of its own (XDG_DATA_HOME in a temporary folder), so its
// authority is made afresh and the user's is never touched. Every wait is bounded, and every
// process is stopped by its pid.

#include "LoopbackTools.h"
#include "ProcessProbe.h"
#include "RelayProcess.h"
#include "TlsPeers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace {

using namespace bench;

constexpr double kMiB = 1048576.0;

struct Options
{
    std::string program = "build/relay/trafficlens";
    std::vector<int> cpus;
    std::string cpuText = "all";
    bool cold = false;
    qint64 fillBytes = qint64(2) << 30;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void prepare(const Options& o)
{
    if (!o.cold && !fillAndFreePageCache(o.fillBytes))
        printf("  note: the page cache could not be filled\n");
}

// socat with TLS on both sides: the leaf towards the client, the authority and the name checked
// towards the server, a process per connection.
Process startTlsSocat(const TlsFiles& files, quint16 listenPort, quint16 targetPort,
                      const std::vector<int>& cpus)
{
    const std::string listen =
        "OPENSSL-LISTEN:" + std::to_string(listenPort) +
        ",bind=127.0.0.1,reuseaddr,fork,backlog=4096,cert=" + files.certificate +
        ",key=" + files.key + ",verify=0";
    const std::string target = "OPENSSL:127.0.0.1:" + std::to_string(targetPort) +
                               ",cafile=" + files.authority + ",commonname=localhost,verify=1";
    return startProcess({"socat", "-b", "65536", listen, target}, cpus);
}

// The relay of one run. Socat, or the program with its local side in Local mode ("file" with the
// leaf, or "generate") and its remote side verifying against the test authority.
struct TlsRelay
{
    TlsRelay(const Options& o, const TlsFiles& files, bool socat, const std::string& local,
             quint16 remote)
    {
        if (socat) {
            port = freePort();
            socatProcess = startTlsSocat(files, port, remote, o.cpus);
            listening = socatProcess.pid > 0 && waitListening(port, 15000);
            pid = socatProcess.pid;
            return;
        }
        std::vector<std::string> argv{o.program, "--local-tls", local};
        if (local == "file")
            argv.insert(argv.end(), {"--local-cert", files.certificate, "--local-key", files.key});
        argv.insert(argv.end(), {"--remote-tls", "verify", "--remote-ca", files.authority,
                                 "--remote-sni", "localhost"});
        program = std::make_unique<RelayProcess>(RelayProcess::Program, argv, o.cpus, remote);
        port = program->port;
        listening = program->listening;
        pid = program->process.pid;
    }
    void settle() const { settleProcess(pid); }

    quint16 port = 0;
    bool listening = false;
    pid_t pid = -1;
    Process socatProcess;
    std::unique_ptr<RelayProcess> program;
};

// Each thread name's share of the run, busiest first, those under 1 % left out.
std::string busiestThreads(std::vector<ThreadTime> spent, double runSeconds)
{
    std::sort(spent.begin(), spent.end(),
              [](const ThreadTime& a, const ThreadTime& b) { return a.cpuSeconds > b.cpuSeconds; });
    std::string line;
    for (const ThreadTime& t : spent) {
        if (runSeconds <= 0 || t.cpuSeconds < 0.01 * runSeconds)
            continue;
        char part[96];
        snprintf(part, sizeof part, "%s%s %.0f%%", line.empty() ? "" : ", ", t.name.c_str(),
                 t.cpuSeconds / runSeconds * 100);
        line += part;
    }
    return line;
}

const char* nameOf(bool socat)
{
    return socat ? "socat OPENSSL" : "Trafficlens";
}

void bulkRow(const Options& o, const TlsFiles& files, const TlsContexts& contexts, int gib,
             int runs)
{
    printf("\nTLS on both sides, %d GiB one way, TLS 1.3 AES-128-GCM, local mode file:\n", gib);
    printf("| round | path | MiB/s | x socat | intact | cpu s |\n|---|---|---:|---:|---|---:|\n");
    std::vector<char> pattern(1 << 20);
    std::mt19937 random(11);
    for (char& c : pattern)
        c = char(random());
    const qint64 total = qint64(gib) << 30;
    std::vector<double> socatRates;
    std::vector<double> programRates;
    for (int round = 1; round <= runs; ++round) {
        {
            // The peers alone, which bound what either relay can show.
            prepare(o);
            const int sink = listenOn(0, 4096);
            const TransferOutcome t = tlsTransfer(contexts, portOf(sink), sink, total, pattern);
            close(sink);
            printf("| %d | direct, no relay | %.1f | | %s | |\n", round,
                   t.seconds > 0 ? double(t.received) / kMiB / t.seconds : 0,
                   t.intact ? "yes" : "NO");
        }
        double socatRate = 0;
        for (bool socat : {true, false}) {
            prepare(o);
            const int sink = listenOn(0, 4096);
            double rate = 0;
            bool intact = false;
            double cpu = 0;
            std::string busiest;
            {
                TlsRelay relay(o, files, socat, "file", portOf(sink));
                if (relay.listening) {
                    const ProcessCounters before = readCounters(relay.pid);
                    const std::vector<ThreadTime> threadsBefore = threadTimes(relay.pid);
                    const TransferOutcome t =
                        tlsTransfer(contexts, relay.port, sink, total, pattern);
                    relay.settle();
                    cpu = readCounters(relay.pid).cpuSeconds - before.cpuSeconds;
                    rate = t.seconds > 0 ? double(t.received) / kMiB / t.seconds : 0;
                    intact = t.intact;
                    if (!socat)
                        busiest = busiestThreads(
                            threadTimeSpent(threadsBefore, threadTimes(relay.pid)), t.seconds);
                } else {
                    printf("  note: %s did not listen\n", nameOf(socat));
                }
            }
            close(sink);
            if (socat)
                socatRate = rate;
            (socat ? socatRates : programRates).push_back(intact ? rate : 0);
            printf("| %d | %s | %.1f | %.2f | %s | %.2f |\n", round, nameOf(socat), rate,
                   socatRate > 0 ? rate / socatRate : 0, intact ? "yes" : "NO", cpu);
            if (!busiest.empty())
                printf("       threads (CPU time / run time): %s\n", busiest.c_str());
            fflush(stdout);
        }
    }
    const double s = median(socatRates);
    const double p = median(programRates);
    printf("| median | socat %.1f, Trafficlens %.1f MiB/s | | %.2f | | |\n", s, p,
           s > 0 ? p / s : 0);
}

void handshakeRow(const Options& o, const TlsFiles& files, const TlsContexts& contexts, int count,
                  int concurrent, int runs)
{
    printf("\n%d full TLS 1.3 handshakes from %d concurrent clients, one byte echoed each, "
           "TLS on both sides:\n",
           count, concurrent);
    printf("| round | path | completed | seconds | time x socat |\n|---|---|---:|---:|---:|\n");
    std::vector<double> socatTimes;
    std::vector<double> programTimes;
    for (int round = 1; round <= runs; ++round) {
        double socatTime = 0;
        for (bool socat : {true, false}) {
            prepare(o);
            TlsEchoServer echo(contexts);
            TlsRelay relay(o, files, socat, "file", echo.port);
            if (!relay.listening) {
                printf("  note: %s did not listen\n", nameOf(socat));
                continue;
            }
            const HandshakeOutcome h =
                handshakeBurst(contexts.client(), relay.port, count, concurrent, "localhost");
            if (socat)
                socatTime = h.seconds;
            (socat ? socatTimes : programTimes).push_back(h.seconds);
            printf("| %d | %s | %d | %.3f | %.2f |\n", round, nameOf(socat), h.completed, h.seconds,
                   socatTime > 0 ? h.seconds / socatTime : 0);
            fflush(stdout);
        }
    }
    const double s = median(socatTimes);
    const double p = median(programTimes);
    printf("| median | | | socat %.3f, Trafficlens %.3f | %.2f |\n", s, p, s > 0 ? p / s : 0);
}

void pingPongRow(const Options& o, const TlsFiles& files, const TlsContexts& contexts, int rounds,
                 int runs)
{
    printf("\n64-byte ping-pong over TLS, %d rounds after 100 to warm up (microseconds):\n",
           rounds);
    printf("| round | path | median | p99 | added median | added p99 |\n"
           "|---|---|---:|---:|---:|---:|\n");
    for (int round = 1; round <= runs; ++round) {
        TlsEchoServer echo(contexts);
        const RoundTrips direct =
            summariseRoundTrips(tlsPingPong(contexts.client(), echo.port, rounds, 100));
        printf("| %d | direct | %.1f | %.1f | | |\n", round, direct.median, direct.p99);
        for (bool socat : {true, false}) {
            prepare(o);
            TlsRelay relay(o, files, socat, "file", echo.port);
            if (!relay.listening) {
                printf("  note: %s did not listen\n", nameOf(socat));
                continue;
            }
            const RoundTrips r =
                summariseRoundTrips(tlsPingPong(contexts.client(), relay.port, rounds, 100));
            printf("| %d | %s | %.1f | %.1f | %.1f | %.1f |\n", round, nameOf(socat), r.median,
                   r.p99, r.median - direct.median, r.p99 - direct.p99);
            fflush(stdout);
        }
    }
}

void generateRow(const Options& o, const TlsFiles& files, const TlsContexts& contexts, int names)
{
    printf("\n--local-tls generate: one handshake per name, %d names, one after the other, then "
           "the same names again (microseconds per handshake and byte echoed):\n",
           names);
    std::vector<std::string> list;
    for (int i = 0; i < names; ++i)
        list.push_back("name-" + std::to_string(i) + ".bench.example");
    prepare(o);
    TlsEchoServer echo(contexts);
    {
        const std::vector<double> t =
            handshakesPerName(contexts.unverifiedClient(), echo.port, list);
        printf("| direct, no relay | %zu of %d | median %.0f |\n", t.size(), names, median(t));
    }
    {
        TlsRelay file(o, files, false, "file", echo.port);
        if (file.listening) {
            const std::vector<double> t =
                handshakesPerName(contexts.unverifiedClient(), file.port, list);
            printf("| local mode file (for comparison) | %zu of %d | median %.0f |\n", t.size(),
                   names, median(t));
        }
    }
    TlsRelay relay(o, files, false, "generate", echo.port);
    if (!relay.listening) {
        printf("  note: the program did not listen\n");
        return;
    }
    const std::vector<double> first =
        handshakesPerName(contexts.unverifiedClient(), relay.port, list);
    const std::vector<double> again =
        handshakesPerName(contexts.unverifiedClient(), relay.port, list);
    printf("| generate, first handshake per name | %zu of %d | median %.0f |\n", first.size(),
           names, median(first));
    printf("| generate, the same names again (cached) | %zu of %d | median %.0f |\n", again.size(),
           names, median(again));
}

int usage()
{
    fprintf(stderr, "usage: bench_tls [--program PATH] [--cpus LIST] [--cold] [--fill GiB] "
                    "bulk|handshakes|pingpong|generate|all [numbers]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    int i = 1;
    for (; i < argc && std::string(argv[i]).rfind("--", 0) == 0; ++i) {
        const std::string option = argv[i];
        if (option == "--cold") {
            o.cold = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (option == "--program") {
            o.program = value;
        } else if (option == "--cpus") {
            o.cpus = parseCpuList(value);
            o.cpuText = value;
            if (o.cpus.empty())
                return usage();
        } else if (option == "--fill") {
            o.fillBytes = qint64(std::atoi(value.c_str())) << 30;
        } else {
            return usage();
        }
    }
    if (i >= argc)
        return usage();
    const std::string row = argv[i];
    const auto number = [&](int at, int fallback) {
        return i + at < argc ? std::max(1, std::atoi(argv[i + at])) : fallback;
    };
    raiseFileLimit();
    TlsFiles files;
    if (!makeTlsFiles(&files)) {
        fprintf(stderr, "bench_tls: the openssl tool could not make the certificates\n");
        return 1;
    }
    // The program's authority and leaves go to a data folder of the run's own.
    const std::string data = files.folder + "/data";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const TlsContexts contexts(files);
    if (!contexts.ok()) {
        fprintf(stderr, "bench_tls: the TLS contexts could not be made\n");
        removeTlsFiles(files);
        return 1;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    printf("bench_tls: %ld CPUs online, %d in this process's mask; relay on CPUs %s; %s\n",
           sysconf(_SC_NPROCESSORS_ONLN), CPU_COUNT(&set), o.cpuText.c_str(),
           o.cold ? "cold: no fill of the page cache"
                  : "the page cache filled and freed before each run");
    if (!o.cpus.empty())
        bindToCpus(0, otherCpus(o.cpus));
    if (row == "bulk" || row == "all")
        bulkRow(o, files, contexts, row == "all" ? 2 : number(1, 2),
                row == "all" ? 3 : number(2, 3));
    if (row == "handshakes" || row == "all")
        handshakeRow(o, files, contexts, row == "all" ? 1000 : number(1, 1000),
                     row == "all" ? 100 : number(2, 100), row == "all" ? 3 : number(3, 3));
    if (row == "pingpong" || row == "all")
        pingPongRow(o, files, contexts, row == "all" ? 10000 : number(1, 10000),
                    row == "all" ? 3 : number(2, 3));
    if (row == "generate" || row == "all")
        generateRow(o, files, contexts, row == "all" ? 100 : number(1, 100));
    removeTlsFiles(files);
    return 0;
}
