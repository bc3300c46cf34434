#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The programs that the TLS tests put on either side of the relay (curl, openssl, python3, tshark,
// dumpcap) and the relay itself, each a child process of the test, bounded in time and stopped by
// its process id. Waits run the test's event loop, so peers of the test's own on 127.0.0.1 answer
// meanwhile.
namespace PeerProcesses {

// Bounds a wait that ends as soon as what it waits for has happened; generous for a sanitizer
// build on a loaded two-core machine.
constexpr int kWaitMs = 60000;

struct Outcome
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // The command and what it said, for messages.
    QString report() const;
    QString command;
};

// The program on the search path (also in /usr/sbin), or empty.
QString find(const QString& Name);

// Runs Program to its end, at most WaitMs, feeding it Input; a program that outlives the bound is
// killed. The event loop runs meanwhile.
Outcome run(const QString& Program, const QStringList& Arguments, const QByteArray& Input = {},
            const QProcessEnvironment& Environment = QProcessEnvironment::systemEnvironment(),
            int WaitMs = kWaitMs);

// Waits, running the event loop, until Process has ended or WaitMs have passed.
bool waitForEnd(QProcess& Process, int WaitMs = kWaitMs);

// Ends a child process by its id: SIGTERM, then SIGKILL if it has not ended within WaitMs.
void stop(QProcess& Process, int WaitMs = 10000);

// The relay as a script runs it, with --listen on a free port of 127.0.0.1, --start and a live
// capture. Its data folder and trust store are the test's own: XDG_DATA_HOME and HOME point into a
// temporary folder, SSL_CERT_FILE at a trust file the test names (or an empty one), SSL_CERT_DIR at
// an empty folder, so that neither the user's authority nor the system's trust store is touched.
class Trafficlens
{
public:
    Trafficlens();
    ~Trafficlens();

    // The built program.
    static QString program();
    // Whether this build of the program knows its TLS options.
    static bool hasTls();

    // The trust file handed to the program as SSL_CERT_FILE.
    void setTrustFile(const QString& Path) { trustFile_ = Path; }
    QProcessEnvironment environment() const;
    QString folder() const { return folder_.path(); }

    // Runs the program to its end with Arguments alone (--export-ca, --new-ca, ...).
    Outcome runOnce(const QStringList& Arguments);
    // Writes the local authority's certificate to a file in the folder and returns its path, or
    // an empty text with the reason in Error.
    QString exportAuthority(QString* Error);

    // Starts the relay with Arguments and waits until it listens (its capture has its name); a
    // port taken meanwhile is retried. False with the reason in Error.
    bool start(const QStringList& Arguments, QString* Error);
    void stop();
    bool running() const { return process_.state() != QProcess::NotRunning; }
    quint16 port() const { return port_; }
    QString capture() const { return capture_; }
    QByteArray standardError();

private:
    QTemporaryDir folder_;
    QString trustFile_;
    QProcess process_;
    quint16 port_ = 0;
    QString capture_;
    int runs_ = 0;
};

} // namespace PeerProcesses
