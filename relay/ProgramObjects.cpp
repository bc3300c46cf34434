#include "ProgramObjects.h"

#include "TLog.h"
#include "TMain.h"

TMain* Main = nullptr;
TLog* Log = nullptr;
TWSocketServer* WSocketServer = nullptr;
std::atomic<bool> ApplicationTerminating{false};

void DestroyProgramObjects()
{
    ApplicationTerminating = true;
    if (Main)
        Main->StopRelay();
    delete Log;
    Log = nullptr;
    delete Main;
    Main = nullptr;
}
