#include "ProgramObjects.h"

TMain* Main = nullptr;
TLog* Log = nullptr;
TWSocketServer* WSocketServer = nullptr;
bool ApplicationTerminating = false;
