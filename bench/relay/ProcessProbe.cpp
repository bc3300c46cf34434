#include "ProcessProbe.h"

#include "LoopbackTools.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace bench {

namespace {

std::string procPath(pid_t pid, const char* leaf)
{
    return "/proc/" + std::to_string(pid) + "/" + leaf;
}

// The value of a "Key: value" line of a /proc file, or -1.
qint64 keyedValue(const std::string& path, const std::string& key)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atoll(line.c_str() + key.size());
    return -1;
}

} // namespace

ProcessCounters readCounters(pid_t pid)
{
    ProcessCounters c;
    std::ifstream stat(procPath(pid, "stat"));
    std::string text;
    if (!std::getline(stat, text))
        return c;
    // The name in brackets may hold spaces; the fields are counted after its closing bracket,
    // where field 3 (the state) begins.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return c;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string field; fields >> field;)
        f.push_back(field);
    if (f.size() < 15)
        return c;
    // Fields 10 and 11 are minflt and cminflt, 14 to 17 utime, stime, cutime and cstime.
    const auto at = [&](int field) { return std::atoll(f[size_t(field - 3)].c_str()); };
    const double tick = double(sysconf(_SC_CLK_TCK));
    c.minorFaults = at(10) + at(11);
    c.cpuSeconds = double(at(14) + at(15) + at(16) + at(17)) / tick;
    c.writeBytes = keyedValue(procPath(pid, "io"), "write_bytes:");
    c.vmHwm = keyedValue(procPath(pid, "status"), "VmHWM:") * 1024;
    c.vmRss = keyedValue(procPath(pid, "status"), "VmRSS:") * 1024;
    c.ok = true;
    return c;
}

qint64 systemPageAllocations()
{
    std::ifstream in("/proc/vmstat");
    std::string key;
    qint64 value = 0;
    qint64 pages = 0;
    while (in >> key >> value)
        if (key.rfind("pgalloc_", 0) == 0)
            pages += value;
    return pages * sysconf(_SC_PAGESIZE);
}

qint64 diskBusyMs(const std::string& folder)
{
    struct stat info = {};
    if (stat(folder.c_str(), &info) != 0)
        return -1;
    std::ifstream in("/proc/diskstats");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        unsigned devMajor = 0;
        unsigned devMinor = 0;
        std::string name;
        fields >> devMajor >> devMinor >> name;
        if (devMajor != major(info.st_dev) || devMinor != minor(info.st_dev))
            continue;
        // After the name: reads, merged, sectors, ms; writes, merged, sectors, ms; in flight;
        // then the milliseconds busy.
        qint64 value = 0;
        for (int field = 0; field < 10 && fields >> value; ++field) {
        }
        return fields ? value : -1;
    }
    return -1;
}

int childCount(pid_t pid)
{
    std::ifstream in(procPath(pid, "task/") + std::to_string(pid) + "/children");
    int count = 0;
    for (std::string child; in >> child;)
        ++count;
    return count;
}

std::vector<pid_t> threadsOf(pid_t pid)
{
    std::vector<pid_t> ids;
    DIR* dir = opendir(procPath(pid, "task").c_str());
    if (!dir)
        return ids;
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.')
            ids.push_back(pid_t(std::atoi(e->d_name)));
    closedir(dir);
    return ids;
}

std::vector<ThreadTime> threadTimes(pid_t pid)
{
    std::vector<ThreadTime> times;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (pid_t id : threadsOf(pid)) {
        const std::string folder = procPath(pid, "task/") + std::to_string(id);
        std::ifstream stat(folder + "/stat");
        std::string text;
        if (!std::getline(stat, text))
            continue;
        const size_t open = text.find('(');
        const size_t close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 2));
        std::vector<std::string> f;
        for (std::string field; fields >> field && f.size() < 13;)
            f.push_back(field);
        if (f.size() < 13)
            continue;
        // Fields 14 and 15, utime and stime, counted from field 3 after the name.
        ThreadTime t;
        t.id = id;
        t.name = text.substr(open + 1, close - open - 1);
        t.cpuSeconds = double(std::atoll(f[11].c_str()) + std::atoll(f[12].c_str())) / tick;
        times.push_back(t);
    }
    std::sort(times.begin(), times.end(),
              [](const ThreadTime& a, const ThreadTime& b) { return a.id < b.id; });
    // A thread that was never named carries the program's name; the first thread is the GUI
    // thread of a Qt program.
    std::string programName;
    for (const ThreadTime& t : times)
        if (t.id == pid)
            programName = t.name;
    for (ThreadTime& t : times)
        t.name = t.id == pid ? "main" : t.name == programName ? "unnamed" : t.name;
    return times;
}

std::vector<ThreadTime> threadTimeSpent(const std::vector<ThreadTime>& before,
                                        const std::vector<ThreadTime>& after)
{
    std::vector<ThreadTime> spent;
    for (const ThreadTime& t : after) {
        double start = 0;
        for (const ThreadTime& b : before)
            if (b.id == t.id)
                start = b.cpuSeconds;
        auto same = std::find_if(spent.begin(), spent.end(),
                                 [&](const ThreadTime& s) { return s.name == t.name; });
        if (same == spent.end())
            spent.push_back({t.id, t.name, t.cpuSeconds - start});
        else
            same->cpuSeconds += t.cpuSeconds - start;
    }
    return spent;
}

std::vector<pid_t> threadsNamed(pid_t pid, const std::string& name)
{
    std::vector<pid_t> ids;
    for (pid_t id : threadsOf(pid)) {
        std::ifstream comm(procPath(pid, "task/") + std::to_string(id) + "/comm");
        std::string threadName;
        if (std::getline(comm, threadName) && threadName == name.substr(0, 15))
            ids.push_back(id);
    }
    return ids;
}

std::vector<int> parseCpuList(const std::string& list)
{
    std::vector<int> cpus;
    std::istringstream in(list);
    for (std::string part; std::getline(in, part, ',');) {
        char* end = nullptr;
        const long first = std::strtol(part.c_str(), &end, 10);
        long last = first;
        if (end == part.c_str())
            return {};
        if (*end == '-')
            last = std::strtol(end + 1, &end, 10);
        if (*end != '\0' || first < 0 || last < first || last >= CPU_SETSIZE)
            return {};
        for (long cpu = first; cpu <= last; ++cpu)
            cpus.push_back(int(cpu));
    }
    return cpus;
}

std::vector<int> otherCpus(const std::vector<int>& cpus)
{
    cpu_set_t mine;
    CPU_ZERO(&mine);
    sched_getaffinity(0, sizeof mine, &mine);
    std::vector<int> others;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &mine) && std::find(cpus.begin(), cpus.end(), cpu) == cpus.end())
            others.push_back(cpu);
    return others;
}

bool bindToCpus(pid_t id, const std::vector<int>& cpus)
{
    if (cpus.empty())
        return true;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    return sched_setaffinity(id, sizeof set, &set) == 0;
}

bool makeIdle(pid_t id)
{
    sched_param none{};
    return sched_setscheduler(id, SCHED_IDLE, &none) == 0;
}

bool fillAndFreePageCache(qint64 bytes)
{
    std::string path = temporaryFolder() + "/trafficlens-bench-fill-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0)
        return false;
    unlink(path.c_str());
    std::vector<char> block(size_t(1) << 20, 'f');
    bool ok = true;
    for (qint64 done = 0; done < bytes && ok; done += qint64(block.size()))
        ok = write(fd, block.data(), block.size()) == ssize_t(block.size());
    // Closing the nameless file frees its pages, written back or not.
    ::close(fd);
    return ok;
}

} // namespace bench
