#include "DescriptorLimit.h"
#include "ProgramObjects.h"
#include "TLog.h"
#include "TMain.h"

#include <QApplication>
#include <QMenu>

int main(int argc, char* argv[])
{
    RaiseDescriptorLimit();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trafficlens"));

    // The main window comes first and is therefore the one whose closing ends the program.
    Main = new TMain;
    Log = new TLog(WSocketServer);
    Main->PopupMenu = Log->PopupMenu;
    // Closing the main window ends the program, whether or not the log window is still open.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(Main, &TMain::Closed, &app, &QApplication::quit);
    Main->show();
    const int result = app.exec();

    // Windows go in the reverse order of their creation. Pairs still alive are destroyed with the
    // listener and write no entry, since the program is terminating.
    ApplicationTerminating = true;
    delete Log;
    Log = nullptr;
    delete Main;
    Main = nullptr;
    return result;
}
