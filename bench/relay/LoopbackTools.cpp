#include "LoopbackTools.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

sockaddr_in loopback(quint16 port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

int listenOn(quint16 port, int backlog)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = loopback(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

quint16 portOf(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

quint16 freePort()
{
    const int fd = listenOn();
    const quint16 port = portOf(fd);
    close(fd);
    return port;
}

int connectTo(quint16 port, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa = loopback(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// Waits for one connection on a listening socket, at most TimeoutMs.
int acceptOne(int listenFd, int timeoutMs)
{
    pollfd p{listenFd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1)
        return -1;
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Blocking read with a time-out; returns bytes read, 0 at the end of the stream, -1 on error or
// time-out.
ssize_t readSome(int fd, char* buf, size_t size, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1)
        return -1;
    return ::read(fd, buf, size);
}

qint64 residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

std::string temporaryFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

void Process::stop()
{
    if (pid <= 0)
        return;
    // A program that ends its threads and its log's files at exit is given 10 s for it.
    kill(pid, SIGTERM);
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

Process startProcess(const std::vector<std::string>& argv, const std::vector<int>& cpus,
                     const std::string& errorFile)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Process p;
    p.pid = fork();
    if (p.pid == 0) {
        const int out = errorFile.empty()
                            ? open("/dev/null", O_WRONLY)
                            : open(errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(out, 1);
        dup2(out, 2);
        if (!cpus.empty()) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu : cpus)
                CPU_SET(cpu, &set);
            sched_setaffinity(0, sizeof set, &set);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    return p;
}

Process startSocat(quint16 listenPort, quint16 targetPort, bool fork, const std::vector<int>& cpus)
{
    std::string listen = "TCP-LISTEN:" + std::to_string(listenPort) + ",bind=127.0.0.1,reuseaddr";
    if (fork)
        listen += ",fork,backlog=4096";
    const std::string target = "TCP:127.0.0.1:" + std::to_string(targetPort);
    return startProcess({"socat", "-b", "65536", listen, target}, cpus);
}

double ddRate(const std::string& folder, qint64 bytes)
{
    const std::string path = folder + "/trafficlens-bench-dd";
    const auto t0 = Clock::now();
    Process dd = startProcess({"dd", "if=/dev/zero", "of=" + path, "bs=4M",
                               "count=" + std::to_string(bytes / (4 << 20)), "conv=fdatasync"});
    // A disk that stalls for ten minutes gives no rate; dd is then stopped with the object.
    int status = 0;
    bool ok = false;
    const auto deadline = t0 + std::chrono::minutes(10);
    while (dd.pid > 0 && Clock::now() < deadline) {
        if (waitpid(dd.pid, &status, WNOHANG) == dd.pid) {
            ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            dd.pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double s = seconds(Clock::now() - t0);
    unlink(path.c_str());
    return ok && s > 0 ? double(bytes) / 1048576.0 / s : 0;
}

TransferOutcome blockingTransfer(quint16 entryPort, int sinkListenFd, qint64 total,
                                 const std::vector<char>& pattern)
{
    TransferOutcome outcome;
    std::atomic<bool> sinkDone{false};
    Clock::time_point start = Clock::now();
    Clock::time_point end = start;
    std::thread sink([&] {
        const int fd = acceptOne(sinkListenFd);
        if (fd < 0) {
            sinkDone = true;
            return;
        }
        std::vector<char> buf(256 * 1024);
        const qint64 period = qint64(pattern.size());
        bool intact = true;
        qint64 got = 0;
        while (got < total) {
            const ssize_t n = readSome(fd, buf.data(), buf.size(), 60000);
            if (n <= 0)
                break;
            for (qint64 off = 0; off < n;) {
                const qint64 at = (got + off) % period;
                const qint64 run = std::min<qint64>(n - off, period - at);
                intact = intact && memcmp(buf.data() + off, pattern.data() + at, size_t(run)) == 0;
                off += run;
            }
            got += n;
        }
        end = Clock::now();
        outcome.received = got;
        outcome.intact = intact && got == total;
        close(fd);
        sinkDone = true;
    });
    const int fd = connectTo(entryPort);
    if (fd >= 0) {
        start = Clock::now();
        const qint64 period = qint64(pattern.size());
        for (qint64 sent = 0; sent < total;) {
            const qint64 at = sent % period;
            const qint64 run = std::min<qint64>({total - sent, period - at, 256 * 1024});
            if (!writeAll(fd, pattern.data() + at, size_t(run)))
                break;
            sent += run;
        }
        // The source stays connected until the sink has everything: a relay may end the far
        // connection as soon as its near one closes.
        const auto deadline = Clock::now() + std::chrono::seconds(600);
        while (!sinkDone && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        close(fd);
    }
    sink.join();
    outcome.seconds = seconds(end - start);
    return outcome;
}

std::vector<double> pingPongRounds(quint16 port, int rounds, const std::atomic<bool>* stop,
                                   int warmUp, std::atomic<bool>* measuring)
{
    std::vector<double> rtts;
    const int fd = connectTo(port);
    if (fd < 0) {
        if (measuring)
            *measuring = true;
        return rtts;
    }
    rtts.reserve(size_t(std::min(rounds, 1 << 20)));
    char ping[64];
    memset(ping, 'p', sizeof ping);
    char pong[64];
    for (int i = -warmUp; i < rounds && !(i >= 0 && stop && *stop); ++i) {
        if (i == 0 && measuring)
            *measuring = true;
        const auto t0 = Clock::now();
        if (!writeAll(fd, ping, sizeof ping))
            break;
        size_t got = 0;
        while (got < sizeof pong) {
            const ssize_t n = readSome(fd, pong + got, sizeof pong - got, 10000);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        if (got < sizeof pong)
            break;
        if (i >= 0)
            rtts.push_back(seconds(Clock::now() - t0) * 1e6);
    }
    if (measuring)
        *measuring = true;
    close(fd);
    return rtts;
}

RoundTrips summariseRoundTrips(std::vector<double> rtts)
{
    RoundTrips s;
    if (rtts.empty())
        return s;
    std::sort(rtts.begin(), rtts.end());
    s.median = rtts[rtts.size() / 2];
    s.p99 = rtts[std::min(rtts.size() - 1, size_t(double(rtts.size()) * 0.99))];
    s.longest = rtts.back();
    return s;
}

// Waits until something listens on Port, without connecting to it (a connect would be taken by
// the one-shot relay process as its client).
bool waitListening(quint16 port, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char hex[8];
    snprintf(hex, sizeof hex, ":%04X", port);
    while (Clock::now() < deadline) {
        std::ifstream tcp("/proc/net/tcp");
        std::string line;
        while (std::getline(tcp, line))
            if (line.find(hex) != std::string::npos && line.find(" 0A ") != std::string::npos)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void raiseFileLimit()
{
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = std::min<rlim_t>(rl.rlim_max, 65536);
    setrlimit(RLIMIT_NOFILE, &rl);
}

void EchoServer::run()
{
    std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
    std::vector<char> buf(64 * 1024);
    while (!stop_) {
        if (poll(fds.data(), fds.size(), 20) <= 0)
            continue;
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fds[i].fd, buf.data(), buf.size());
            if (n > 0 && writeAll(fds[i].fd, buf.data(), size_t(n)))
                continue;
            close(fds[i].fd);
            fds[i].fd = -1;
        }
        if (fds[0].revents & POLLIN) {
            const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                fds.push_back({fd, POLLIN, 0});
                ++accepted;
            }
        }
        fds.erase(
            std::remove_if(fds.begin() + 1, fds.end(), [](const pollfd& p) { return p.fd < 0; }),
            fds.end());
    }
    for (size_t i = 1; i < fds.size(); ++i)
        close(fds[i].fd);
}

} // namespace bench
