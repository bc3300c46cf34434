#pragma once

#include <QString>

#include <functional>

class TClientSocket;

// Runs a call that blocks on the socket, interrupts the socket from another thread once the call
// has had time to block (after delayMs), and tells how the call ended and how long after the
// interrupt it returned.
struct InterruptProbe
{
    bool stopped = false; // it ended with a SocketError that says it was stopped
    QString text;         // that error's text, or what happened instead
    qint64 msAfterInterrupt = -1;

    static InterruptProbe run(TClientSocket& socket, const std::function<void()>& blockingCall,
                              int delayMs = 300);
};
