#include "InterruptProbe.h"

#include "SocketError.h"
#include "TClientSocket.h"

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <thread>

InterruptProbe InterruptProbe::run(TClientSocket& socket, const std::function<void()>& blockingCall,
                                   int delayMs)
{
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> interruptedAt{-1};
    std::thread interrupter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        interruptedAt = clock.elapsed();
        socket.Interrupt();
    });
    InterruptProbe result;
    try {
        blockingCall();
        result.text = QStringLiteral("the call returned without an error");
    } catch (const SocketError& error) {
        result.stopped = error.isStopped();
        result.text = error.text();
    }
    const qint64 endedAt = clock.elapsed();
    interrupter.join();
    if (endedAt < interruptedAt)
        result.text = QStringLiteral("the call ended before the interrupt: ") + result.text;
    result.msAfterInterrupt = endedAt - interruptedAt;
    return result;
}
