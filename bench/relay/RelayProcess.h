#pragma once

// One relay under measurement as a child process: socat with a process per connection, or the
// built program with its log on, listening on a free port of 127.0.0.1 and relaying to a port of
// 127.0.0.1. The object owns the process: it is stopped by its pid when the object goes, and
// what the program wrote on its standard error, less the platform's routine notices, is shown
// then, so that a run's own complaints are not lost and the table stays readable.

#include "LoopbackTools.h"

#include <string>
#include <vector>

namespace bench {

class RelayProcess
{
public:
    enum Kind
    {
        Socat,
        Program,
    };
    // Program: Argv is the program and the options to add to its listen, bind, remote and start
    // options. Cpus, when given, bind the process.
    RelayProcess(Kind kind, const std::vector<std::string>& argv, const std::vector<int>& cpus,
                 quint16 remotePort);
    RelayProcess(RelayProcess&& other) noexcept;
    RelayProcess& operator=(RelayProcess&&) = delete;
    ~RelayProcess();

    // Waits until the relay has finished with its last connection: socat's per-connection
    // processes have been waited for, and the relay's CPU time has stood still for 100 ms; at
    // most 10 s.
    void settle() const;

    quint16 port = 0;
    Process process;
    bool listening = false;

private:
    std::string errorFile_;
};

// Waits as RelayProcess::settle does for the process Pid.
void settleProcess(pid_t pid);

} // namespace bench
