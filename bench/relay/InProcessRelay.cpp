#include "InProcessRelay.h"

#include "LoopbackTools.h"
#include "ProgramObjects.h"
#include "RelayThreads.h"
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
#include <cstdlib>
#include <exception>

namespace bench {

int relayThreadCount()
{
    const QByteArray text = qgetenv("TRAFFICLENS_THREADS");
    if (text.isEmpty())
        return RelayThreads::defaultCount();
    bool ok = false;
    const int count = text.toInt(&ok);
    if (!ok || count < 0 || count > 64) {
        fprintf(stderr, "TRAFFICLENS_THREADS must be 0 to 64, not %s\n", text.constData());
        std::exit(2);
    }
    return count;
}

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
    Main = new TMain(nullptr, relayThreadCount());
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
    // The program's own end: the relay stops and its threads are joined before the log goes.
    DestroyProgramObjects();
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
