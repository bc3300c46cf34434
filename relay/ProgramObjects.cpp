#include "ProgramObjects.h"

TMain* Main = nullptr;
TLog* Log = nullptr;
TWSocketServer* WSocketServer = nullptr;
std::atomic<bool> ApplicationTerminating{false};
