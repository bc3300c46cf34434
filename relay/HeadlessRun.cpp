#include "HeadlessRun.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace {

QtMessageHandler toolkitHandler = nullptr;

// On a server the session often has no XDG_RUNTIME_DIR, and the toolkit then warns once, in words
// of its own, on the standard error that scripts read for the program's lines; a relay without a
// window never uses that folder, so the warning says nothing to its user and is dropped.
void withoutRuntimeFolderWarning(QtMsgType Type, const QMessageLogContext& Context,
                                 const QString& Message)
{
    if (Type == QtWarningMsg &&
        Message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
        return;
    if (toolkitHandler) {
        toolkitHandler(Type, Context, Message);
        return;
    }
    const QByteArray line = qFormatLogMessage(Type, Context, Message).toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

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
    toolkitHandler = qInstallMessageHandler(withoutRuntimeFolderWarning);
}
