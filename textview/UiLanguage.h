#pragma once

#include <QString>

#include <functional>

class QCoreApplication;

// The language a program's windows speak, English or Russian, taken from the user's locale, and
// the translators that make the windows speak it.
//
// Design. The choice reads the variables a POSIX program reads for its messages, in their order of
// precedence: LANGUAGE (a colon-separated list of preferences), LC_ALL, LC_MESSAGES and LANG; the
// first one set and not empty decides, and within LANGUAGE the first entry that names English or
// Russian. A locale that names neither, "C" and "POSIX" among them, gets English, since it is the
// language every text has a form in. The program's own translations are built into the binary as
// resources, so a program copied elsewhere still speaks the user's language; Qt's own words (its
// dialogs' buttons, the context menus of its edit boxes) come from Qt's translation files where the
// system has them, and stay English where it has not. The alternative, QLocale::system(), folds the
// variables together with LC_NUMERIC and the rest in Qt's own order and cannot be told which of
// them to ignore, so a user with LC_MESSAGES=en_US and LANG=ru_RU would get Russian windows.
namespace UiLanguage {

// "en" or "ru".
using Environment = std::function<QString(const char* Name)>;
QString choose(const Environment& Variable);
QString chooseFromProcess();

// Installs Qt's translation and the program's own for Language on Application. Program names the
// resource, for example "mailsonde" for :/i18n/mailsonde_ru.qm. A program may have a file for its
// source language too, which then gives what the source texts cannot (the plural forms of counted
// texts); where it has none, that language installs only Qt's and the source texts show.
void install(QCoreApplication& Application, const QString& Program, const QString& Language);

} // namespace UiLanguage
