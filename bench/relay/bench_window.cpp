// The relay's round-trip time while the window works: a 64-byte ping-pong through the relay,
// first idle, then during a Find over the whole log (a text that is not in it), a Save log of it
// and a drag of the log window's edge with word wrap on. What the user does in the window must
// not hold up the traffic: the round trips during each piece of work are set beside the idle
// ones of the same run.
//
// The program's objects are built in this process (InProcessRelay), because Find, Save and a
// resize are started through the window's own methods, as a click or a key would start them; the
// ping-pong client and the echo server behind the relay are threads with blocking sockets on
// 127.0.0.1. The log is filled through the relay first: a source sends half of it to the echo
// server and reads the echo back, so the log holds both directions.
//
// The relay runs on its own threads, as many as the program would start (TRAFFICLENS_THREADS sets
// the count), so the ping-pong crosses a relay thread while the GUI thread does the window's work;
// the log is the only thing the two share. With TRAFFICLENS_THREADS=0 the relay is on the GUI
// thread and the figures are those of a relay that waits for the window. --idle lowers only the
// GUI thread and the thread named "save"; the relay threads ("relay N") stay at the normal policy,
// as they do in the program.
//
// Usage: bench_window [--cpus LIST] [--idle] [--cold] [log GiB = 2] [idle round trips = 10000]
//   --cpus LIST   the program's threads on these CPUs, the client and the echo server on the others
//   --idle        Find and the resize with the GUI thread at SCHED_IDLE, Save with the save thread
//                 at SCHED_IDLE, as "chrt --idle 0" on their thread ids would put them
//   --cold        no fill of the page cache (2 GiB filled and freed otherwise) before the log fills

#include "FindBar.h"
#include "InProcessRelay.h"
#include "LogStore.h"
#include "LoopbackTools.h"
#include "ProcessProbe.h"
#include "ProgramObjects.h"
#include "TLog.h"
#include "TMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace bench;

struct Settings
{
    std::vector<int> cpus;
    std::vector<int> peerCpus;
    bool idle = false;
    bool cold = false;
};

struct Phase
{
    std::string name;
    std::vector<double> rtts;
    double seconds = 0;
    bool ok = true;
};

pid_t threadId()
{
    return pid_t(syscall(SYS_gettid));
}

// Back from SCHED_IDLE; as root always allowed, as another user within RLIMIT_NICE.
void makeNormal(pid_t id)
{
    sched_param none{};
    sched_setscheduler(id, SCHED_OTHER, &none);
}

// Half of Bytes sent through the relay to the echo server and read back, so that the log holds
// Bytes; the GUI loop runs meanwhile.
bool fillLog(quint16 port, qint64 bytes, const Settings& s)
{
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread client([&] {
        bindToCpus(0, s.peerCpus);
        const int fd = connectTo(port);
        if (fd >= 0) {
            std::vector<char> chunk(64 * 1024);
            for (size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = char('a' + i % 26);
            const qint64 half = bytes / 2;
            std::atomic<qint64> back{0};
            std::thread reader([&] {
                std::vector<char> buf(256 * 1024);
                while (back < half) {
                    const ssize_t n = readSome(fd, buf.data(), buf.size(), 60000);
                    if (n <= 0)
                        break;
                    back += n;
                }
            });
            for (qint64 sent = 0; sent < half;) {
                const qint64 run = std::min<qint64>(qint64(chunk.size()), half - sent);
                if (!writeAll(fd, chunk.data(), size_t(run)))
                    break;
                sent += run;
            }
            reader.join();
            ok = back == half;
            close(fd);
        }
        done = true;
    });
    runLoopUntil([&] { return done.load(); }, 1800000);
    client.join();
    return ok;
}

// Ping-pongs through Port in a client thread while the window works on the GUI thread: Start
// begins the work once the client's first 100 round trips are done, Running says whether it goes
// on and is asked every 2 ms. Without Running (the idle phase) the client makes Rounds round
// trips; with it, it goes on until the work has ended, at most Rounds.
Phase measure(const std::string& name, quint16 port, const Settings& s, int rounds,
              const std::function<void()>& start, const std::function<bool()>& running)
{
    Phase phase;
    phase.name = name;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::atomic<bool> measuring{false};
    std::thread client([&] {
        bindToCpus(0, s.peerCpus);
        phase.rtts = pingPongRounds(port, rounds, &stop, 100, &measuring);
        done = true;
    });
    runLoopUntil([&] { return measuring.load(); }, 30000);
    QElapsedTimer clock;
    clock.start();
    if (start)
        start();
    runLoopUntil([&] { return (running && !running()) || done; }, 1800000);
    phase.seconds = double(clock.nsecsElapsed()) / 1e9;
    // The work must have ended before the client did: otherwise part of it went unmeasured.
    const bool workEndedFirst = !running || !done;
    stop = true;
    runLoopUntil([&] { return done.load(); }, 30000);
    client.join();
    phase.ok =
        workEndedFirst && !phase.rtts.empty() && (running || int(phase.rtts.size()) == rounds);
    return phase;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    signal(SIGPIPE, SIG_IGN);
    raiseFileLimit();
    Settings s;
    int i = 1;
    std::string cpuText = "all";
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        if (strcmp(argv[i], "--idle") == 0) {
            s.idle = true;
        } else if (strcmp(argv[i], "--cold") == 0) {
            s.cold = true;
        } else if (strcmp(argv[i], "--cpus") == 0 && i + 1 < argc) {
            cpuText = argv[++i];
            s.cpus = parseCpuList(cpuText);
            if (s.cpus.empty()) {
                fprintf(stderr, "bench_window: bad CPU list %s\n", cpuText.c_str());
                return 2;
            }
            s.peerCpus = otherCpus(s.cpus);
        } else {
            fprintf(stderr, "usage: bench_window [--cpus LIST] [--idle] [--cold] [GiB] [rounds]\n");
            return 2;
        }
    }
    const qint64 gib = i < argc ? std::max(1, atoi(argv[i])) : 2;
    const int idleRounds = i + 1 < argc ? std::max(100, atoi(argv[i + 1])) : 10000;

    // The echo server's thread is made before this thread moves to the program's CPUs, so it
    // stays on the others; every thread the program makes later inherits the program's CPUs.
    bindToCpus(0, s.peerCpus);
    EchoServer echo;
    if (!bindToCpus(0, s.cpus))
        printf("note: the program could not be bound to CPUs %s\n", cpuText.c_str());
    QApplication app(argc, argv);
    if (!s.cold && !fillAndFreePageCache(qint64(2) << 30))
        printf("note: the page cache could not be filled\n");

    InProcessRelay relay(echo.port);
    if (!relay.listening()) {
        fprintf(stderr, "bench_window: the relay does not listen\n");
        return 1;
    }
    printf("64-byte ping-pong through the relay while the window works; program on CPUs %s%s; "
           "the relay on %d thread(s) of its own; %s; %s\n",
           cpuText.c_str(), s.peerCpus.empty() ? "" : " (client and echo server on the others)",
           Main->RelayThreadCount(),
           s.idle ? "Find and resize at SCHED_IDLE on the GUI thread, Save on the save thread"
                  : "every thread at the normal policy",
           s.cold ? "cold" : "2 GiB of page cache filled and freed first");
    QElapsedTimer fillClock;
    fillClock.start();
    const bool filled = fillLog(relay.port, gib << 30, s);
    relay.waitIdle();
    const LogStore& store = Log->Store();
    printf("log filled through the relay in %.1f s: %lld entries, %.2f GiB on disk%s\n",
           double(fillClock.elapsed()) / 1000.0, static_cast<long long>(store.entryCount()),
           double(Log->MutableStore().bytesOnDisk()) / double(qint64(1) << 30),
           filled ? "" : " (THE FILL FAILED)");
    if (store.stopCount() > 0)
        printf("note: the log stopped %lld times while it filled\n",
               static_cast<long long>(store.stopCount()));

    Log->show();
    Log->resize(518, 606);
    QCoreApplication::processEvents();
    const pid_t gui = threadId();
    std::vector<Phase> phases;

    // The longest piece of work is bounded at ten million round trips, far beyond a Find of 2 GiB.
    const int workRounds = 10000000;
    phases.push_back(measure("idle", relay.port, s, idleRounds, {}, {}));

    phases.push_back(measure(
        "Find, a text not in the log", relay.port, s, workRounds,
        [&] {
            if (s.idle)
                makeIdle(gui);
            Log->Find1Click();
            Log->FindBar1->textEdit()->setText(QStringLiteral("no such text in this log"));
            Log->FindBar1->findNext();
        },
        [&] { return Log->FindBar1->searching(); }));
    if (s.idle)
        makeNormal(gui);
    Log->FindBar1->closeBar();

    const QString savePath = QDir(QString::fromStdString(temporaryFolder()))
                                 .filePath(QStringLiteral("bench-window-save.txt"));
    bool saving = false;
    bool saveStarted = false;
    QObject::connect(Log, &TLog::FileJobFinished, [&](const QString& error, bool) {
        if (!error.isEmpty())
            printf("note: Save log failed: %s\n", qPrintable(error));
        saving = false;
    });
    phases.push_back(measure(
        "Save log", relay.port, s, workRounds,
        [&] {
            const std::vector<pid_t> before = threadsOf(getpid());
            saving = saveStarted = Log->SaveLogTo(savePath);
            if (s.idle && saving) {
                // The writer thread by its name, looked for a little while since it is named
                // once it runs; without one by that name, every thread the Save started.
                std::vector<pid_t> ids;
                for (int attempt = 0; attempt < 100 && ids.empty(); ++attempt) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    ids = threadsNamed(getpid(), "save");
                }
                if (ids.empty()) {
                    for (pid_t id : threadsOf(getpid()))
                        if (std::find(before.begin(), before.end(), id) == before.end())
                            ids.push_back(id);
                    printf("note: no thread named \"save\"; the %zu thread(s) the Save started "
                           "run at SCHED_IDLE instead\n",
                           ids.size());
                }
                for (pid_t id : ids)
                    makeIdle(id);
            }
        },
        [&] { return saving; }));
    if (!saveStarted)
        printf("note: Save log did not start\n");
    QFile::remove(savePath);

    Log->Wordwrap1Click();
    QCoreApplication::processEvents();
    int step = 0;
    QTimer drag;
    // A drag of the window's edge: a resize every 16 ms, out and back, 240 in all.
    QObject::connect(&drag, &QTimer::timeout, [&] {
        const int phase = step % 120;
        const int width = phase < 60 ? 518 + phase * 6 : 878 - (phase - 60) * 6;
        Log->resize(width, 606);
        ++step;
        if (step >= 240)
            drag.stop();
    });
    phases.push_back(measure(
        "resize, word wrap on", relay.port, s, workRounds,
        [&] {
            if (s.idle)
                makeIdle(gui);
            drag.start(16);
        },
        [&] { return drag.isActive(); }));
    if (s.idle)
        makeNormal(gui);

    const RoundTrips idle = summariseRoundTrips(phases[0].rtts);
    printf("\n%-30s %8s %9s %10s %9s %11s %8s %s\n", "phase", "rounds", "median us", "p99 us",
           "longest us", "p99 x idle", "seconds", "targets: p99 <= 1.2 x idle, longest <= 10 ms");
    bool ok = filled;
    for (const Phase& p : phases) {
        const RoundTrips m = summariseRoundTrips(p.rtts);
        const bool isIdle = &p == &phases[0];
        const bool met = m.p99 <= 1.2 * idle.p99 && m.longest <= 10000;
        printf("%-30s %8zu %9.1f %10.1f %9.1f %11.2f %8.2f %s\n", p.name.c_str(), p.rtts.size(),
               m.median, m.p99, m.longest, idle.p99 > 0 ? m.p99 / idle.p99 : 0, p.seconds,
               !p.ok    ? "FAILED"
               : isIdle ? ""
               : met    ? "met"
                        : "missed");
        ok = ok && p.ok;
    }
    const ProcessCounters c = readCounters(getpid());
    printf("this process (program, client and echo server): %.1f s of CPU, %lld minor faults, "
           "VmHWM %.0f MiB, VmRSS %.0f MiB at the end\n",
           c.cpuSeconds, static_cast<long long>(c.minorFaults), double(c.vmHwm) / 1048576.0,
           double(c.vmRss) / 1048576.0);
    printf("\n%s\n", ok ? "every phase ran and every round trip came back" : "SOME PHASES FAILED");
    return ok ? 0 : 1;
}
