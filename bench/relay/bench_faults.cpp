// How closely the built program keeps the faults it is asked for, measured from outside: the
// program runs without a window, with --delay or --rate, between a sender and a receiver that are
// threads of this driver on 127.0.0.1.
//
// Usage: bench_faults [--program PATH] [delay|rate|all]
//
// delay: for each of 10 ms, 100 ms and 1 s, the sender writes a 64-byte chunk at a steady pace
// (one every 5, 10 and 50 ms, over about a second and at least 20 chunks), each carrying its
// number; the receiver notes when each one arrives. The added delay of a chunk is its time
// through the relay less the delay asked for; the driver gives its median and p99, and the same
// figures through the program without a delay, so that the relay's own time can be told apart.
// rate: for each of 64 KiB/s, 1 MiB/s and 10 MiB/s, the sender writes as fast as the relay takes
// it for 3 s; the rate achieved is what the receiver got from its first byte to the end of the
// window, over that time, beside the rate asked for.
//
// Every wait is bounded, and the program is stopped by its pid.

#include "LoopbackTools.h"
#include "RelayProcess.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

using namespace bench;

namespace {

struct Options
{
    std::string program = "build/relay/trafficlens";
};

constexpr size_t kChunk = 64;

struct Spread
{
    double median = 0;
    double p99 = 0;
    size_t count = 0;
};

Spread spreadOf(std::vector<double> values)
{
    Spread s;
    s.count = values.size();
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.median = values[values.size() / 2];
    s.p99 = values[std::min(values.size() - 1, size_t(double(values.size()) * 0.99))];
    return s;
}

// One relay between a sender and a receiver of this driver; false when a step failed.
struct Pair
{
    bool open(const Options& o, const std::vector<std::string>& faults)
    {
        sinkListen = listenOn();
        if (sinkListen < 0)
            return false;
        std::vector<std::string> argv{o.program, "--no-window"};
        argv.insert(argv.end(), faults.begin(), faults.end());
        relay = std::make_unique<RelayProcess>(RelayProcess::Program, argv, std::vector<int>{},
                                               portOf(sinkListen));
        if (!relay->listening)
            return false;
        source = connectTo(relay->port);
        if (source < 0)
            return false;
        sink = acceptOne(sinkListen);
        return sink >= 0;
    }
    ~Pair()
    {
        for (int fd : {source, sink, sinkListen})
            if (fd >= 0)
                close(fd);
    }

    int sinkListen = -1;
    int source = -1;
    int sink = -1;
    std::unique_ptr<RelayProcess> relay;
};

// The time through the relay of each chunk, in ms, sent one every Pace.
std::vector<double> chunkTimes(const Options& o, const std::vector<std::string>& faults,
                               std::chrono::milliseconds Pace, int Count)
{
    Pair p;
    if (!p.open(o, faults))
        return {};
    std::vector<Clock::time_point> sent(static_cast<size_t>(Count));
    std::vector<Clock::time_point> arrived(static_cast<size_t>(Count));
    std::thread receiver([&] {
        char buf[65536];
        size_t got = 0;
        while (got < size_t(Count) * kChunk) {
            const ssize_t n = readSome(p.sink, buf, sizeof buf, 15000);
            if (n <= 0)
                return;
            const Clock::time_point now = Clock::now();
            const size_t before = got / kChunk;
            got += size_t(n);
            for (size_t i = before; i < got / kChunk; ++i)
                arrived[i] = now;
        }
    });
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < Count; ++i) {
        std::this_thread::sleep_until(start + Pace * i);
        char chunk[kChunk];
        memset(chunk, 'd', sizeof chunk);
        memcpy(chunk, &i, sizeof i);
        sent[size_t(i)] = Clock::now();
        if (!writeAll(p.source, chunk, sizeof chunk))
            break;
    }
    receiver.join();
    std::vector<double> times;
    for (int i = 0; i < Count; ++i)
        if (arrived[size_t(i)] != Clock::time_point{})
            times.push_back(seconds(arrived[size_t(i)] - sent[size_t(i)]) * 1000.0);
    return times;
}

void delayRows(const Options& o)
{
    printf("--delay: added delay per 64-byte chunk (time through the relay less the delay)\n");
    printf("| delay | chunks | median | p99 |\n|---:|---:|---:|---:|\n");
    struct Row
    {
        const char* text;
        double ms;
        std::chrono::milliseconds pace;
        int count;
    };
    const std::vector<Row> rows{{"none", 0, std::chrono::milliseconds(5), 200},
                                {"10ms", 10, std::chrono::milliseconds(5), 200},
                                {"100ms", 100, std::chrono::milliseconds(10), 100},
                                {"1s", 1000, std::chrono::milliseconds(50), 20}};
    for (const Row& row : rows) {
        std::vector<std::string> faults;
        if (row.ms > 0)
            faults = {"--delay", row.text};
        std::vector<double> times = chunkTimes(o, faults, row.pace, row.count);
        for (double& t : times)
            t -= row.ms;
        const Spread s = spreadOf(times);
        if (s.count < size_t(row.count))
            printf("| %s | %zu of %d arrived | | |\n", row.text, s.count, row.count);
        else
            printf("| %s | %zu | %.2f ms | %.2f ms |\n", row.text, s.count, s.median, s.p99);
        fflush(stdout);
    }
}

void rateRows(const Options& o)
{
    printf("\n--rate: rate achieved over 3 s from the first byte\n");
    printf("| rate | asked, bytes/s | achieved, bytes/s | achieved / asked |\n"
           "|---:|---:|---:|---:|\n");
    struct Row
    {
        const char* text;
        double bytesPerSecond;
    };
    const std::vector<Row> rows{
        {"64K", 64 * 1024.0}, {"1M", 1024 * 1024.0}, {"10M", 10 * 1024 * 1024.0}};
    constexpr double kWindow = 3.0;
    for (const Row& row : rows) {
        Pair p;
        if (!p.open(o, {"--rate", row.text})) {
            printf("| %s | the relay did not open |\n", row.text);
            continue;
        }
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            const std::vector<char> block(16384, 'r');
            while (!stop.load())
                if (!writeAll(p.source, block.data(), block.size()))
                    return;
        });
        char buf[65536];
        qint64 got = 0;
        Clock::time_point first{};
        for (;;) {
            const ssize_t n = readSome(p.sink, buf, sizeof buf, 5000);
            if (n <= 0)
                break;
            const Clock::time_point now = Clock::now();
            if (first == Clock::time_point{})
                first = now;
            else if (seconds(now - first) >= kWindow)
                break;
            got += n;
        }
        stop.store(true);
        // The sender may be blocked in a write: ending its connection frees it. The receiver's
        // goes after, so that the relay sees the sender's end first.
        shutdown(p.source, SHUT_RDWR);
        sender.join();
        shutdown(p.sink, SHUT_RDWR);
        const double achieved = double(got) / kWindow;
        printf("| %s | %.0f | %.0f | %.3f |\n", row.text, row.bytesPerSecond, achieved,
               achieved / row.bytesPerSecond);
        fflush(stdout);
    }
}

int usage()
{
    fprintf(stderr, "usage: bench_faults [--program PATH] [delay|rate|all]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    int i = 1;
    if (i + 1 < argc && std::string(argv[i]) == "--program") {
        o.program = argv[i + 1];
        i += 2;
    }
    const std::string row = i < argc ? argv[i] : "all";
    if (row != "delay" && row != "rate" && row != "all")
        return usage();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (access(o.program.c_str(), X_OK) != 0) {
        fprintf(stderr, "bench_faults: %s is not an executable program\n", o.program.c_str());
        return 1;
    }
    if (row != "rate")
        delayRows(o);
    if (row != "delay")
        rateRows(o);
    return 0;
}
