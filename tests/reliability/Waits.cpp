#include "Waits.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs)
{
    if (Done())
        return true;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (Done() || clock.elapsed() > TimeoutMs)
            loop.quit();
    });
    check.start(5);
    loop.exec();
    return Done();
}

void IdleFor(int Ms)
{
    QEventLoop loop;
    QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
    loop.exec();
}
