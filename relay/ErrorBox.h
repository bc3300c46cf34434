#pragma once

#include <QString>

#include <functional>

// The application's standard error box: the message with a full stop added, the program's name as
// caption, an error icon and an OK button. It is reached through a replaceable function so that a
// test can record the message instead of blocking on a modal box.
using ErrorBoxFunction = std::function<void(const QString& Message)>;

void ShowErrorBox(const QString& Message);

// Replaces the box; an empty function restores the standard one. Returns the previous function.
ErrorBoxFunction SetErrorBoxFunction(ErrorBoxFunction Function);

// The text that the box shows for Message.
QString ErrorBoxText(const QString& Message);
