#pragma once

#include "FaultSettings.h"
#include "TlsSettings.h"

#include <QString>
#include <QStringList>

// Trafficlens's command line:
//   trafficlens [--listen PORT] [--bind ADDRESS] [--remote HOST:PORT] [--start] [--hex]
//               [--line-mode] [--capture FILE.pcapng] [--threads N]
//               [--no-window] [--log FILE] [--verbose] [--no-settings]
//               [the TLS options: --local-tls MODE, --remote-tls MODE and their files, ...]
//               [the faults: --delay TIME, --rate SIZE, --reset-after SIZE, --stall SIDE]
// plus --help and --version. The options fill the main window's boxes and set the log's check
// marks as a user would; nothing here touches a window.
struct CommandLineOptions
{
    QString listenPort;  // empty: the box keeps its text
    QString bindAddress; // empty: all local IPv4 addresses and ::1
    QString remoteHost;  // empty: the box keeps its text; an IPv6 address without brackets
    QString remotePort;
    bool start = false;
    bool hex = false;
    bool lineMode = false;
    QString capture;      // empty: no live capture
    int relayThreads = 0; // 0: the default, one per usable CPU up to a bound

    // Running without a window, and what such a run writes.
    bool noWindow = false; // implies start
    QString logFile;       // empty: no text log; "-": the standard output
    bool verbose = false;  // a line on standard error per connection
    // TLS of new pairs; off on both sides unless asked for.
    TlsSettings tls;
    // --keylog was given (SSLKEYLOGFILE is read by the program, not here).
    bool keyLogGiven = false;
    // --export-ca FILE and --new-ca: done without a window, then the program exits.
    QString exportCa;
    bool newCa = false;
    // Faults on demand for every pair; none unless asked for.
    FaultSettings faults;
    bool authorityOnly() const { return newCa || !exportCa.isEmpty(); }

    // The saved settings are neither read nor written (a run without a window never uses them).
    bool noSettings = false;
    // Whether the TLS modes (--local-tls, --local-cert, --remote-tls, --tls-upgrade) were given;
    // the remembered modes then stay unused for this run.
    bool tlsModesGiven = false;
};

// The bounds of --threads. More threads than CPUs are allowed: a user may want to see how the
// relay behaves when its threads compete for the cores.
inline constexpr int kMinRelayThreads = 1;
inline constexpr int kMaxRelayThreads = 64;

struct CommandLineResult
{
    enum Action
    {
        Run,
        ShowHelp,
        ShowVersion,
        Fail, // bad options: Text says why, the program exits with kBadOptionsStatus
    };
    Action action = Run;
    CommandLineOptions options;
    QString text; // the help, the version or the error
};

inline constexpr int kBadOptionsStatus = 2;
inline constexpr int kStartFailedStatus = 1;

// Parses Arguments (the program's name first, Qt's own options already taken out).
CommandLineResult ParseCommandLine(const QStringList& Arguments);

// Whether Arguments ask only for the help or the version, which is answered before any window
// system is needed; the action is Run otherwise.
CommandLineResult ParseInformationRequest(const QStringList& Arguments);

// Whether Arguments hold options in Qt's single-dash style (-platform, -display, ...), which the
// application object takes out before the command line can be checked.
bool HasToolkitOptions(const QStringList& Arguments);

QString HelpText();
QString VersionText();
