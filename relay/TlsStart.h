#pragma once

#include <QString>

struct CommandLineOptions;

// The TLS steps of the program's start, kept apart from the rest of it.

// --export-ca and --new-ca, which need no window: the messages go to standard output and
// standard error, and the result is the exit status (0 or 1).
int RunAuthorityRequest(const CommandLineOptions& Options);

// Makes the TLS settings of the command line (and a key log named by SSLKEYLOGFILE) those of the
// main window. A refused SSLKEYLOGFILE leaves key logging off and is reported on standard error
// and in the log; anything else refused is false with Error, and the program must end.
bool StartTls(const CommandLineOptions& Options, QString* Error);
