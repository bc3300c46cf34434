#pragma once

#include <QString>

#include <functional>

class TClientSocket;

// Runs a call that blocks on the socket, interrupts the socket from another thread once the call
// blocks, and tells how the call ended and how long after the interrupt it returned. The interrupt
// comes no sooner than delayMs after the start and, beyond that, once Ready holds (when given) and
// the calling thread is seen waiting in the system: work that the call still does on a slow
// machine before it waits (setting up TLS, say) must not count as time after the interrupt, and
// an interrupt that came before the wait would not test the wait at all.
struct InterruptProbe
{
    bool stopped = false; // it ended with a SocketError that says it was stopped
    QString text;         // that error's text, or what happened instead
    qint64 msAfterInterrupt = -1;

    static InterruptProbe run(TClientSocket& socket, const std::function<void()>& blockingCall,
                              int delayMs = 300, const std::function<bool()>& ready = {});
};
