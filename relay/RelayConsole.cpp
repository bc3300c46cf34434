#include "RelayConsole.h"

#include "CommandLine.h"
#include "ConsoleReport.h"
#include "ListeningSockets.h"
#include "LiveLogFile.h"
#include "ProgramObjects.h"
#include "TLog.h"
#include "TMain.h"
#include "TWSocketServer.h"

#include <QLineEdit>
#include <QTimer>

#include <utility>

namespace {

// How often the pairs are looked at once listening has ended without a window.
constexpr int kPairsWatchMs = 100;

// An address with its port as a user types it back: an IPv6 address in brackets.
QString withPort(const QString& Host, const QString& Port)
{
    return (Host.contains(QLatin1Char(':')) ? QLatin1Char('[') + Host + QLatin1Char(']') : Host) +
           QLatin1Char(':') + Port;
}

// The remote side as the pairs will take it from the two boxes.
QString remoteText(const QString& Address, const QString& Port)
{
    const auto [host, port] = TMain::RemoteOfBoxes(Address, Port);
    return withPort(host, port);
}

// Every address the listener took, each with the port, so that a listener on all IPv4 addresses
// and the IPv6 loopback reads as the two places a client can reach.
QString listeningText(const QString& BindAddress, quint16 Port)
{
    const auto addresses = ListeningSockets::parse(BindAddress);
    if (!addresses || addresses->isEmpty())
        return withPort(BindAddress.isEmpty() ? QStringLiteral("0.0.0.0") : BindAddress,
                        QString::number(Port));
    QStringList parts;
    for (const QHostAddress& address : *addresses)
        parts.append(withPort(address.toString(), QString::number(Port)));
    return parts.join(QStringLiteral(" and "));
}

} // namespace

RelayConsole::RelayConsole(TMain* Main, TLog* Log, bool Verbose, bool NoWindow, int ReportFd)
    : main_(Main), log_(Log), noWindow_(NoWindow),
      report_(std::make_unique<ConsoleReport>(Verbose, &Log->Pairs(), ReportFd))
{
    Log->AddEntryListener(report_.get());
    connect(Main, &TMain::ListeningChanged, this, &RelayConsole::listeningChanged);
    // Queued from the thread where the listener failed; it comes before the listener's close.
    connect(Main, &TMain::ListenerFailed, this,
            [this](const QString& why) { listenerFailure_ = why.simplified(); });
}

RelayConsole::~RelayConsole()
{
    if (::Log == log_ && log_) {
        if (logFile_)
            log_->RemoveEntryListener(logFile_.get());
        log_->RemoveEntryListener(report_.get());
    }
    // The program ends while listening (its window was closed).
    if (port_ != 0)
        Line(QStringLiteral("listening on port %1 stopped: the program ended").arg(port_));
    // The log file first, so that its last problems still reach the standard error.
    if (logFile_)
        logFile_->finish();
    logFile_.reset();
    report_->finish();
}

void RelayConsole::Line(const QString& Text)
{
    report_->line(Text);
}

bool RelayConsole::StartLogFile(const QString& Path)
{
    auto file = std::make_unique<LiveLogFile>(
        [report = report_.get()](const QString& problem) { report->line(problem); });
    if (!file->prepare(Path)) {
        Line(file->error());
        return false;
    }
    logFile_ = std::move(file);
    log_->AddEntryListener(logFile_.get());
    return true;
}

bool RelayConsole::NameLogFile()
{
    if (!logFile_ || logFile_->publish())
        return true;
    Line(logFile_->error());
    log_->RemoveEntryListener(logFile_.get());
    logFile_.reset();
    return false;
}

void RelayConsole::TerminationRequested()
{
    if (!noWindow_) {
        // The program ends as closing the main window ends it.
        if (::Main)
            ::Main->close();
        return;
    }
    // Listening that has already failed keeps its status; the pairs are not waited for.
    if (ending_) {
        emit Finished(kStartFailedStatus);
        return;
    }
    ending_ = true;
    if (port_ != 0)
        Line(QStringLiteral("listening on port %1 stopped: the program was asked to end")
                 .arg(std::exchange(port_, 0)));
    emit Finished(0);
}

void RelayConsole::listeningChanged(bool listening)
{
    if (listening) {
        port_ = ::WSocketServer ? ::WSocketServer->LocalPort() : 0;
        listenerFailure_.clear();
        Line(QStringLiteral("listening on %1, relaying to %2")
                 .arg(listeningText(main_->BindAddress, port_),
                      remoteText(main_->RemoteAddr->text(), main_->RemotePort->text())));
        return;
    }
    const quint16 port = std::exchange(port_, 0);
    if (ending_)
        return;
    Line(listenerFailure_.isEmpty()
             ? QStringLiteral("listening on port %1 stopped").arg(port)
             : QStringLiteral("listening on port %1 stopped: %2").arg(port).arg(listenerFailure_));
    if (!noWindow_)
        return;
    // Nobody can listen again: the program ends with a failure once its pairs have ended.
    ending_ = true;
    pairsWatch_ = new QTimer(this);
    connect(pairsWatch_, &QTimer::timeout, this, &RelayConsole::watchPairs);
    pairsWatch_->start(kPairsWatchMs);
    watchPairs();
}

void RelayConsole::watchPairs()
{
    const int open = ::WSocketServer ? ::WSocketServer->ClientCount() : 0;
    if (open > 0)
        return;
    pairsWatch_->stop();
    emit Finished(kStartFailedStatus);
}
