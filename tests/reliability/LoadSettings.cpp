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

int relayThreads()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("RELIABILITY_RELAY_THREADS", &ok);
    return ok && value >= 0 ? value : 4;
}

int shortConnections()
{
    return fromEnvironment("RELIABILITY_SHORT_CONNECTIONS", 20000);
}

int slowdown()
{
    // The sanitizers slow the relay's thread down: ThreadSanitizer many times over.
#if defined(__SANITIZE_THREAD__)
    return 10;
#elif defined(__SANITIZE_ADDRESS__)
    return 3;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return 10;
#elif __has_feature(address_sanitizer)
    return 3;
#else
    return 1;
#endif
#else
    return 1;
#endif
}

int waitMs(int Base)
{
    // Fewer cores than the relay, the peers and the hashing need make everything slower; the
    // bounds grow so that a slow machine is not mistaken for a hang.
    const int cores = qMax(1, QThread::idealThreadCount());
    const qint64 scaled = qint64(Base) * slowdown() * (cores >= 4 ? 4 : 4 * 4 / cores) / 4;
    return int(qMin<qint64>(scaled, 3600000));
}

} // namespace LoadSettings
