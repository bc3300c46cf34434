#pragma once

// Blocking loopback sockets, processes and an echo server for the relay benchmark. Everything here
// runs outside the GUI thread (or before the event loop starts) and talks only to 127.0.0.1.

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include <netinet/in.h>

namespace bench {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d);
sockaddr_in loopback(quint16 port);
// A listening socket on 127.0.0.1 (port 0: any free port), or -1.
int listenOn(quint16 port = 0, int backlog = 1024);
quint16 portOf(int fd);
quint16 freePort();
// A connected socket with TCP_NODELAY, retried until TimeoutMs has passed, or -1.
int connectTo(quint16 port, int timeoutMs = 5000);
// Waits for one connection on a listening socket, at most TimeoutMs.
int acceptOne(int listenFd, int timeoutMs = 10000);
bool writeAll(int fd, const char* data, size_t size);
// Blocking read with a time-out; returns bytes read, 0 at the end of the stream, -1 on error or
// time-out.
ssize_t readSome(int fd, char* buf, size_t size, int timeoutMs);
qint64 residentBytes();
// The folder for the benchmark's own temporary files: TMPDIR, or /tmp.
std::string temporaryFolder();
// Raises the soft limit of open descriptors as far as the hard limit allows (up to 65536).
void raiseFileLimit();

// A child process that is stopped, by its pid, at the latest when this object goes.
struct Process
{
    Process() = default;
    Process(Process&& other) noexcept : pid(other.pid) { other.pid = -1; }
    Process& operator=(Process&& other) noexcept
    {
        if (this != &other) {
            stop();
            pid = other.pid;
            other.pid = -1;
        }
        return *this;
    }
    ~Process() { stop(); }
    void stop();

    pid_t pid = -1;
};

// Starts Argv[0] (looked up in PATH) with Argv, bound to Cpus when they are given; its standard
// output and error go to ErrorFile when one is named (appended), to /dev/null otherwise.
Process startProcess(const std::vector<std::string>& argv, const std::vector<int>& cpus = {},
                     const std::string& errorFile = {});
// Starts "socat -b 65536" relaying from 127.0.0.1:ListenPort to 127.0.0.1:TargetPort: one
// connection, or with Fork a process per connection and a listen queue of 4,096.
Process startSocat(quint16 listenPort, quint16 targetPort, bool fork = false,
                   const std::vector<int>& cpus = {});
// Waits until something listens on Port, without connecting to it.
bool waitListening(quint16 port, int timeoutMs);

// Writes Bytes of zeros into a new file in Folder with dd (bs=4M, conv=fdatasync) and returns the
// rate in MiB/s, or 0 when dd failed. The file is removed at once.
double ddRate(const std::string& folder, qint64 bytes);

// One transfer of Total bytes into EntryPort, a pattern repeated, received from the relay on a
// connection accepted on SinkListenFd and checked byte for byte. Blocks until the sink has
// everything or a read waited a minute.
struct TransferOutcome
{
    qint64 received = 0;
    double seconds = 0;
    bool intact = false;
};
TransferOutcome blockingTransfer(quint16 entryPort, int sinkListenFd, qint64 total,
                                 const std::vector<char>& pattern);

// Rounds of a 64-byte message sent to Port and read back, each round trip in microseconds, in
// the order measured; fewer than Rounds when the connection failed or Stop was set. WarmUp rounds
// go first on the same connection and are not kept; Measuring is set when they are done.
std::vector<double> pingPongRounds(quint16 port, int rounds,
                                   const std::atomic<bool>* stop = nullptr, int warmUp = 0,
                                   std::atomic<bool>* measuring = nullptr);

// The median, the 99th percentile and the longest of round-trip times; zeros when there are none.
struct RoundTrips
{
    double median = 0;
    double p99 = 0;
    double longest = 0;
};
RoundTrips summariseRoundTrips(std::vector<double> rtts);

// An echo server in a thread of its own, serving many connections with poll.
class EchoServer
{
public:
    EchoServer()
    {
        listenFd_ = listenOn(0, 4096);
        port = portOf(listenFd_);
        thread_ = std::thread([this] { run(); });
    }
    ~EchoServer()
    {
        stop_ = true;
        thread_.join();
        close(listenFd_);
    }
    quint16 port = 0;
    std::atomic<int> accepted{0};

private:
    void run();

    int listenFd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace bench
