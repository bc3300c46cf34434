#pragma once

#include <QString>
#include <QStringList>

// Running Trafficlens without a window (--no-window, or --start where there is no display).
//
// Design. The relay runs exactly as with a window: the same TMain and TLog are made, the same
// Listen is pressed, and the same pair handlers run on the same relay threads; only the windows
// are never shown, the log's store keeps nothing (TLog::SetKeepEntries) and no display is
// opened. For that the application object is made on Qt's "offscreen" platform, which draws
// into memory and needs no display server (it ships with the Qt GUI library itself), chosen
// before the application object exists. The alternative, a core application with the relay taken
// out of the main window into a class of its own, would have made a second way through the
// program's start, its options and its pairs' set-up, which every change of the relay would then
// have to keep in step with the first; it would also have needed the log without its window.
// The cost of the choice is the window objects made and never shown, a few hundred kilobytes,
// and the font look-up of the widgets at the start.
//
// Whether there is a display is the environment's say: DISPLAY, WAYLAND_DISPLAY or a platform
// chosen with QT_QPA_PLATFORM, or Qt's own -platform or -display option. Without any of them a
// window could not open, so a run that wants one ends at once with a message (NoDisplayMessage),
// except for the requests that open no window (RunsWithoutDisplay).

// Whether the environment or Arguments (the program's whole command line) name a display or a
// platform.
bool HasDisplay(const QStringList& Arguments);

// Whether Arguments ask only for something that opens no window (the help, the version, and the
// other requests listed in HeadlessRun.cpp), so that no display is needed.
bool RunsWithoutDisplay(const QStringList& Arguments);

// The message of a run that needs a window where there is no display.
QString NoDisplayMessage();

// Makes the application object that is made next run on a platform that needs no display.
void ChooseNoWindowPlatform();
