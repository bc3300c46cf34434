#include "InProcessRelay.h"

#include "LoopbackTools.h"
#include "ProgramObjects.h"
#include "TLog.h"
#include "TMain.h"
#include "TWSocketServer.h"

#include <QAction>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace bench {

bool runLoopUntil(const std::function<bool()>& done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer clock;
    clock.start();
    bool ok = false;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) {
            ok = true;
            loop.quit();
        } else if (clock.elapsed() > timeoutMs) {
            loop.quit();
        }
    });
    check.start(2);
    loop.exec();
    return ok;
}

InProcessRelay::InProcessRelay(quint16 remotePort, bool hexMode, bool lineMode, quint16 localPort)
{
    ApplicationTerminating = false;
    Main = new TMain;
    Log = new TLog;
    Main->AttachLog(Log);
    Main->show();
    if (hexMode)
        Log->Debugstring1->trigger();
    if (lineMode)
        Log->LineMode1->trigger();
    Main->RemoteAddr->setText(QStringLiteral("127.0.0.1"));
    Main->RemotePort->setText(QString::number(remotePort));
    for (int attempt = 0; attempt < 20 && Main->ListenTag() == 0; ++attempt) {
        port = localPort ? localPort : freePort();
        Main->LocalPoort->setText(QString::number(port));
        try {
            Main->ListenBtnClick(Main->ListenBtn);
        } catch (const std::exception& e) {
            // A port chosen by the caller is not tried again.
            if (localPort) {
                fprintf(stderr, "listen on %u failed: %s\n", unsigned(localPort), e.what());
                break;
            }
        }
    }
}

InProcessRelay::~InProcessRelay()
{
    // The program's own order at its end: the log first, then the main window with the listener
    // and its pairs, which write no entries while the program terminates.
    ApplicationTerminating = true;
    delete Log;
    Log = nullptr;
    delete Main;
    Main = nullptr;
    ApplicationTerminating = false;
}

bool InProcessRelay::listening() const
{
    return Main->ListenTag() == 1;
}

bool InProcessRelay::waitIdle() const
{
    return runLoopUntil([] { return WSocketServer->ClientCount() == 0; }, 30000);
}

} // namespace bench
