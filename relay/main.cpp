#include "CommandLine.h"
#include "DescriptorLimit.h"
#include "HeadlessRun.h"
#include "ProgramObjects.h"
#include "RelayConsole.h"
#include "RelaySettings.h"
#include "RelayThreads.h"
#include "TLog.h"
#include "TMain.h"
#include "TerminationSignals.h"
#include "TlsStart.h"
#include "UiLanguage.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

void printTo(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    if (!bytes.endsWith('\n'))
        std::fputc('\n', stream);
    std::fflush(stream);
}

// Fills the boxes and sets the check marks as a user would before pressing Listen.
void applyOptions(const CommandLineOptions& options)
{
    if (!options.listenPort.isEmpty())
        Main->LocalPoort->setText(options.listenPort);
    if (!options.bindAddress.isEmpty()) {
        Main->BindAddress = options.bindAddress;
        Main->BindAddressGiven = true;
    }
    if (!options.remoteHost.isEmpty()) {
        Main->RemoteAddr->setText(options.remoteHost);
        Main->RemotePort->setText(options.remotePort);
    }
    if (options.hex && !Log->Debugstring1->isChecked())
        Log->Debugstring1Click();
    if (options.lineMode) {
        Main->SetLineMode(true);
        Log->LineMode1->setChecked(true);
    }
    if (options.faults.any())
        Main->SetFaults(options.faults);
}

bool startCapture(const QString& path)
{
    QString error;
    if (Log->StartCapture(path, &error))
        return true;
    printTo(stderr, QStringLiteral("trafficlens: ") + error);
    return false;
}

// With --start the capture takes entries before the listener opens, since the relay's threads
// may accept a pair at once, and takes its name only once the listener is up, so that a start
// that fails leaves the file of an earlier run as it was.
bool beginCapture(const QString& path)
{
    QString error;
    if (Log->BeginCapture(path, &error))
        return true;
    printTo(stderr, QStringLiteral("trafficlens: ") + error);
    return false;
}

bool nameCapture()
{
    QString error;
    if (Log->NameCapture(&error))
        return true;
    printTo(stderr, QStringLiteral("trafficlens: ") + error);
    return false;
}

// Whether the run has a window. Without a display the relay runs without one when it is to start
// listening anyway; a run that needs a window then cannot start. OptionsKnown is false while Qt's
// own options stand in the way of the parser, and then the switches are looked for as they are.
enum class WindowChoice
{
    Window,
    NoWindow,
    NoDisplay,
};

WindowChoice chooseWindow(const QStringList& arguments, const CommandLineOptions& options,
                          bool optionsKnown)
{
    const bool noWindow =
        optionsKnown ? options.noWindow : arguments.contains(QStringLiteral("--no-window"));
    const bool start = optionsKnown ? options.start : arguments.contains(QStringLiteral("--start"));
    if (noWindow)
        return WindowChoice::NoWindow;
    if (HasDisplay(arguments))
        return WindowChoice::Window;
    if (start)
        return WindowChoice::NoWindow;
    if (RunsWithoutDisplay(arguments))
        return WindowChoice::Window;
    return WindowChoice::NoDisplay;
}

} // namespace

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // The help and the version, and most bad options, are answered before a window system is
    // needed; options in Qt's own style are left for the application object to take first.
    const CommandLineResult information = ParseInformationRequest(arguments);
    if (information.action != CommandLineResult::Run) {
        printTo(stdout, information.text);
        return 0;
    }
    const bool toolkitOptions = HasToolkitOptions(arguments);
    CommandLineResult parsed;
    if (!toolkitOptions) {
        parsed = ParseCommandLine(arguments);
        if (parsed.action == CommandLineResult::Fail) {
            printTo(stderr, parsed.text);
            return kBadOptionsStatus;
        }
    }

    // Without a window: the platform that needs no display, chosen before the application object.
    const WindowChoice windowChoice = chooseWindow(arguments, parsed.options, !toolkitOptions);
    if (windowChoice == WindowChoice::NoDisplay) {
        printTo(stderr, NoDisplayMessage());
        return kStartFailedStatus;
    }
    const bool noWindow = windowChoice == WindowChoice::NoWindow;
    if (noWindow)
        ChooseNoWindowPlatform();
    // A log file or a standard error that is a closed pipe fails its writes; it does not end the
    // relay.
    std::signal(SIGPIPE, SIG_IGN);
    // The local authority's own requests need no window.
    if (!toolkitOptions && parsed.options.authorityOnly())
        return RunAuthorityRequest(parsed.options);

    RaiseDescriptorLimit();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trafficlens"));
    QApplication::setDesktopFileName(QStringLiteral("trafficlens"));
    // The installed icon where there is one; the window manager's default elsewhere.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("trafficlens")));
    // The windows speak the user's language; the log's entries and everything written from them
    // are data and stay English.
    UiLanguage::install(app, QStringLiteral("trafficlens"), UiLanguage::chooseFromProcess());
    if (toolkitOptions) {
        parsed = ParseCommandLine(QApplication::arguments());
        if (parsed.action == CommandLineResult::Fail) {
            printTo(stderr, parsed.text);
            return kBadOptionsStatus;
        }
        if (parsed.action != CommandLineResult::Run) {
            printTo(stdout, parsed.text);
            return 0;
        }
        if (parsed.options.authorityOnly())
            return RunAuthorityRequest(parsed.options);
    }
    CommandLineOptions& options = parsed.options;
    if (noWindow)
        options.start = true;

    // The main window comes first and is therefore the one whose closing ends the program.
    Main = new TMain(nullptr, options.relayThreads > 0 ? options.relayThreads
                                                       : RelayThreads::defaultCount());
    Log = new TLog;
    Main->AttachLog(Log);
    // The Connections window's "Show in log" shows the pair's entries alone.
    Main->ShowPairInLog = [](quint32 Pair) {
        if (::Log)
            ::Log->ShowPair(Pair);
    };
    // Closing the main window ends the program, whether or not the log window is still open.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(Main, &TMain::Closed, &app, &QApplication::quit);
    // Without a window the store keeps nothing: nobody could read or clear it.
    if (noWindow)
        Log->SetKeepEntries(false);
    RelayConsole console(Main, Log, options.verbose, noWindow);
    QObject::connect(&console, &RelayConsole::Finished, &app, &QApplication::exit,
                     Qt::QueuedConnection);
    // The remembered settings come first and this run's command line over them; a run without a
    // window neither reads nor writes them.
    std::unique_ptr<RelaySettings> settings;
    if (!noWindow && !options.noSettings) {
        settings = std::make_unique<RelaySettings>(options);
        settings->Apply(*Main, *Log);
        settings->SaveOnClose(Main, Log);
    }
    applyOptions(options);
    // TLS is set up before anything listens: a key or an authority that is refused ends the start.
    if (QString tlsError; !StartTls(options, &tlsError)) {
        printTo(stderr, QStringLiteral("trafficlens: ") + tlsError);
        DestroyProgramObjects();
        return kStartFailedStatus;
    }
    // The remembered TLS modes, unless this run's command line chose them.
    if (settings && !options.tlsModesGiven)
        settings->ApplyTls(*Main);
    if (!options.capture.isEmpty()) {
        if (!(options.start ? beginCapture(options.capture) : startCapture(options.capture))) {
            DestroyProgramObjects();
            return kStartFailedStatus;
        }
    }
    // The text log, like the capture, takes its name only once listening has started.
    if (!options.logFile.isEmpty() &&
        (!console.StartLogFile(options.logFile) || (!options.start && !console.NameLogFile()))) {
        DestroyProgramObjects();
        return kStartFailedStatus;
    }
    // A termination request ends the program as closing the main window does; without a window
    // it ends it with status 0.
    if (!HandleTerminationSignals([&console] { console.TerminationRequested(); }))
        printTo(stderr, QStringLiteral("trafficlens: SIGTERM and SIGINT cannot be handled; they "
                                       "end the program without closing its files"));
    if (!noWindow)
        Main->show();
    if (options.start) {
        QTimer::singleShot(0, Main, [&app, &options, &console] {
            try {
                Main->ListenBtnClick(Main->ListenBtn);
            } catch (const std::exception& e) {
                printTo(stderr, QStringLiteral("trafficlens: cannot listen: ") +
                                    QString::fromLocal8Bit(e.what()));
                Log->DropCapture();
                app.exit(kStartFailedStatus);
                return;
            }
            if ((!options.capture.isEmpty() && !nameCapture()) || !console.NameLogFile())
                app.exit(kStartFailedStatus);
        });
    }
    const int result = app.exec();
    DestroyProgramObjects();
    return result;
}
