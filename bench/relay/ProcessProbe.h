#pragma once

// What the kernel counts for one process and for the whole system, read from /proc, so that a
// benchmark can give the cost of a run beside its speed: the CPU time, the fresh pages it faulted
// in, the bytes it sent towards the disk and its resident memory. A run reads the counters before
// and after and reports the difference; nothing here needs the process's cooperation, so the
// program under test is measured as it is shipped.
//
// The counters of a process include those of its children that it has waited for, which is what
// a relay that forks a process per connection (socat) must be charged with. The system's page
// allocations are read beside them because they also count what the socket buffers and the peers
// took, which no single process shows.

#include <QtGlobal>

#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

struct ProcessCounters
{
    double cpuSeconds = 0;  // user and system time, waited-for children included
    qint64 minorFaults = 0; // waited-for children included
    qint64 writeBytes = 0;  // bytes the process caused to be sent to the storage layer
    qint64 vmHwm = 0;       // the peak resident memory, in bytes
    qint64 vmRss = 0;       // the resident memory now, in bytes
    bool ok = false;
};

ProcessCounters readCounters(pid_t pid);
// The pages the system has handed out since it started (/proc/vmstat pgalloc_* summed), in bytes.
qint64 systemPageAllocations();
// The milliseconds the block device that holds Folder has been busy since the system started
// (/proc/diskstats, the time with at least one request in flight), or -1 when Folder is on no
// block device the kernel lists there. Its growth over a run, against the run's time, says
// whether the disk was the limit.
qint64 diskBusyMs(const std::string& folder);
// The number of live children of Pid (socat keeps one per connection).
int childCount(pid_t pid);
// One thread's name and CPU time (user and system, in seconds). The first thread is named
// "main", the others that carry the program's own name "unnamed".
struct ThreadTime
{
    pid_t id = 0;
    std::string name;
    double cpuSeconds = 0;
};
std::vector<ThreadTime> threadTimes(pid_t pid);
// The CPU time each thread name took between two readings, the names in the order of their
// first thread, numbers kept (a program names its relay threads "relay 1", "relay 2", ...);
// threads that came and went between the readings are not seen.
std::vector<ThreadTime> threadTimeSpent(const std::vector<ThreadTime>& before,
                                        const std::vector<ThreadTime>& after);

// The ids of the threads of Pid.
std::vector<pid_t> threadsOf(pid_t pid);
// The ids of the threads of Pid whose name is Name (the kernel keeps 15 bytes of it).
std::vector<pid_t> threadsNamed(pid_t pid, const std::string& name);

// CPUs in the form taskset takes ("0,1", "0-3,8"); empty on a malformed list.
std::vector<int> parseCpuList(const std::string& list);
// Every CPU this process may run on that is not in Cpus.
std::vector<int> otherCpus(const std::vector<int>& cpus);
// Binds the process or thread Id (0: the caller) to Cpus; false when the system refused.
bool bindToCpus(pid_t id, const std::vector<int>& cpus);
// Puts the thread Id at SCHED_IDLE, where it runs only when nothing else wants the CPU.
bool makeIdle(pid_t id);

// Fills the page cache with Bytes of a file written in the temporary folder and frees it again by
// removing the file. On a virtual machine that hands freed memory back to its host, the first
// touch of a page is many times dearer than later ones; filling first makes a run start from
// memory the guest already holds, as a program that has been running for a while would.
bool fillAndFreePageCache(qint64 bytes);

} // namespace bench
