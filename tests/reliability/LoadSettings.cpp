#include "LoadSettings.h"

#include <QThread>

namespace {

int fromEnvironment(const char* Name, int Default)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(Name, &ok);
    return ok && value > 0 ? value : Default;
}

} // namespace

namespace LoadSettings {

int pairs()
{
    return fromEnvironment("RELIABILITY_PAIRS", 1000);
}

qint64 maxStreamBytes()
{
    return qint64(fromEnvironment("RELIABILITY_MAX_MIB", 8)) << 20;
}

int shortConnections()
{
    return fromEnvironment("RELIABILITY_SHORT_CONNECTIONS", 20000);
}

int waitMs(int Base)
{
    // Fewer cores than the relay, the peers and the hashing need make everything slower; the
    // bounds grow so that a slow machine is not mistaken for a hang.
    const int cores = qMax(1, QThread::idealThreadCount());
    return cores >= 4 ? Base : Base * 4 / cores;
}

} // namespace LoadSettings
