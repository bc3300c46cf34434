#pragma once

#include <QObject>
#include <QString>

#include <memory>

class ConsoleReport;
class LiveLogFile;
class QTimer;
class TLog;
class TMain;

// The relay as a command-line program sees it, with or without a window: the lines on its
// standard error (ConsoleReport: listening started and stopped, each error, each connection with
// --verbose), the text log file of --log (LiveLogFile), and, without a window, how the program
// ends. Both writers take the log's entries as its listeners, so they work the same whether or
// not the store keeps the entries.
//
// Without a window nobody can press Listen again, so listening that stops other than at a
// termination request (the listener closed by itself after an error) ends the program with
// status 1, once the pairs still open have ended; a termination request (SIGTERM, SIGINT) ends it
// with status 0. With a window the window's Closed ends the program, as it always has.
//
// Made after Main and Log and ended after them (DestroyProgramObjects first): the log calls its
// listeners until it goes, and the last entries of the log file and the last lines are written
// when this object goes.
class RelayConsole : public QObject
{
    Q_OBJECT

public:
    // The lines go to ReportFd, the standard error unless a test gives another.
    RelayConsole(TMain* Main, TLog* Log, bool Verbose, bool NoWindow, int ReportFd = 2);
    ~RelayConsole() override;

    // Queues one line on the standard error ("trafficlens: " and a line break are added).
    void Line(const QString& Text);
    // Opens the text log (see PendingFile) and hands it every entry from now on; false, with the
    // reason on the standard error, when it cannot be written.
    bool StartLogFile(const QString& Path);
    // Gives a new log file its name, once the start has succeeded; false as above.
    bool NameLogFile();
    // A termination signal has come.
    void TerminationRequested();

signals:
    // Without a window, the program is to end with Status (the caller ends the event loop).
    void Finished(int Status);

private:
    void listeningChanged(bool listening);
    void watchPairs();

    TMain* main_;
    TLog* log_;
    const bool noWindow_;
    bool ending_ = false;
    quint16 port_ = 0;
    QString listenerFailure_;
    QTimer* pairsWatch_ = nullptr;
    std::unique_ptr<ConsoleReport> report_;
    std::unique_ptr<LiveLogFile> logFile_;
};
