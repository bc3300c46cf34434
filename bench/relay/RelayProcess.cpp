#include "RelayProcess.h"

#include "ProcessProbe.h"

#include <cstdio>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace bench {

namespace {

// What Qt says on the offscreen platform at every start, which says nothing about the run.
bool isPlatformNotice(const std::string& line)
{
    return line.rfind("QStandardPaths: XDG_RUNTIME_DIR", 0) == 0 ||
           line.rfind("This plugin does not support", 0) == 0;
}

} // namespace

RelayProcess::RelayProcess(Kind kind, const std::vector<std::string>& argv,
                           const std::vector<int>& cpus, quint16 remotePort)
    : port(freePort())
{
    if (kind == Socat) {
        process = startSocat(port, remotePort, true, cpus);
    } else {
        std::string name = temporaryFolder() + "/trafficlens-bench-err-XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd >= 0) {
            close(fd);
            errorFile_ = name;
        }
        std::vector<std::string> command{argv.at(0),
                                         "--listen",
                                         std::to_string(port),
                                         "--bind",
                                         "127.0.0.1",
                                         "--remote",
                                         "127.0.0.1:" + std::to_string(remotePort),
                                         "--start"};
        command.insert(command.end(), argv.begin() + 1, argv.end());
        process = startProcess(command, cpus, errorFile_);
    }
    listening = process.pid > 0 && waitListening(port, 15000);
}

RelayProcess::RelayProcess(RelayProcess&& other) noexcept
    : port(other.port), process(std::move(other.process)), listening(other.listening),
      errorFile_(std::move(other.errorFile_))
{
    other.errorFile_.clear();
}

RelayProcess::~RelayProcess()
{
    process.stop();
    if (errorFile_.empty())
        return;
    std::ifstream in(errorFile_);
    for (std::string line; std::getline(in, line);)
        if (!isPlatformNotice(line))
            printf("  the program said: %s\n", line.c_str());
    unlink(errorFile_.c_str());
}

void RelayProcess::settle() const
{
    settleProcess(process.pid);
}

void settleProcess(pid_t pid)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (childCount(pid) > 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    double last = -1;
    while (Clock::now() < deadline) {
        const double now = readCounters(pid).cpuSeconds;
        if (now == last)
            break;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace bench
