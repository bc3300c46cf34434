#include "HeadlessRun.h"

#include <QtGlobal>

namespace {

// The options that open no window and therefore need no display. A request added to the
// program that opens no window either is added here.
constexpr const char* kWithoutDisplay[] = {
    "--help", "-h", "--version", "-v", "--export-ca", "--new-ca",
};

bool named(const QString& argument, const char* option)
{
    // "--option=value" names the option as much as "--option value" does.
    const QLatin1StringView name(option);
    return argument == name ||
           (argument.startsWith(name) && argument.size() > name.size() &&
            argument.at(name.size()) == QLatin1Char('=') && name.startsWith(QLatin1String("--")));
}

} // namespace

bool HasDisplay(const QStringList& Arguments)
{
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!qEnvironmentVariableIsEmpty(variable))
            return true;
    }
    for (qsizetype i = 1; i < Arguments.size(); ++i) {
        const QString& a = Arguments[i];
        if (a == QLatin1String("--"))
            break;
        if (a == QLatin1String("-platform") || a == QLatin1String("-display"))
            return true;
    }
    return false;
}

bool RunsWithoutDisplay(const QStringList& Arguments)
{
    for (qsizetype i = 1; i < Arguments.size(); ++i) {
        const QString& a = Arguments[i];
        if (a == QLatin1String("--"))
            break;
        for (const char* option : kWithoutDisplay) {
            if (named(a, option))
                return true;
        }
    }
    return false;
}

QString NoDisplayMessage()
{
    return QStringLiteral(
        "trafficlens: there is no display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are "
        "unset), so no window can open.\nTo relay without a window, give --no-window (or "
        "--start); see 'trafficlens --help'.");
}

void ChooseNoWindowPlatform()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
}
