#pragma once

#include <QString>

class QWidget;

// The application's standard display of an error that leaves a handler: a message box with the
// program's name as its caption, an error icon, an OK button and the error's text ending in a full
// stop. The program goes on afterwards.
namespace ApplicationErrorDisplay {

// The text as the box shows it: a full stop is added unless the text already ends with one.
QString boxText(const QString& errorText);

void show(QWidget* parent, const QString& errorText);

} // namespace ApplicationErrorDisplay
