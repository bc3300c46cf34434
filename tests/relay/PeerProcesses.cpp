#include "PeerProcesses.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <csignal>

namespace PeerProcesses {

QString Outcome::report() const
{
    return QStringLiteral("%1: %2, exit code %3; stdout: %4; stderr: %5")
        .arg(command, finished ? QStringLiteral("ended") : QStringLiteral("did not end"))
        .arg(exitCode)
        .arg(QString::fromLocal8Bit(out.left(2000)), QString::fromLocal8Bit(err.left(2000)));
}

QString find(const QString& Name)
{
    QString found = QStandardPaths::findExecutable(Name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(Name, {QStringLiteral("/usr/sbin")});
    return found;
}

bool waitForEnd(QProcess& Process, int WaitMs)
{
    const QDeadlineTimer deadline(WaitMs);
    while (Process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(5);
    return Process.state() == QProcess::NotRunning;
}

void stop(QProcess& Process, int WaitMs)
{
    if (Process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(Process.processId()), SIGTERM);
    if (!waitForEnd(Process, WaitMs)) {
        ::kill(pid_t(Process.processId()), SIGKILL);
        Process.waitForFinished(WaitMs);
    }
}

Outcome run(const QString& Program, const QStringList& Arguments, const QByteArray& Input,
            const QProcessEnvironment& Environment, int WaitMs)
{
    Outcome outcome;
    outcome.command = Program + u' ' + Arguments.join(u' ');
    QProcess process;
    process.setProcessEnvironment(Environment);
    process.start(Program, Arguments);
    if (!process.waitForStarted(WaitMs)) {
        outcome.err = process.errorString().toLocal8Bit();
        return outcome;
    }
    if (!Input.isEmpty())
        process.write(Input);
    process.closeWriteChannel();
    outcome.finished = waitForEnd(process, WaitMs);
    if (!outcome.finished)
        stop(process);
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    return outcome;
}

Trafficlens::Trafficlens()
{
    QDir(folder_.path()).mkpath(QStringLiteral("data"));
    QDir(folder_.path()).mkpath(QStringLiteral("certs"));
    QFile empty(folder_.filePath(QStringLiteral("no-authorities.pem")));
    if (empty.open(QIODevice::WriteOnly))
        empty.close();
    trustFile_ = empty.fileName();
}

Trafficlens::~Trafficlens()
{
    stop();
}

QString Trafficlens::program()
{
    return QStringLiteral(TRAFFICLENS_PROGRAM);
}

bool Trafficlens::hasTls()
{
    const Outcome help = run(program(), {QStringLiteral("--help")});
    return help.out.contains("--local-tls") || help.err.contains("--local-tls");
}

QProcessEnvironment Trafficlens::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), folder_.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder_.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("SSL_CERT_FILE"), trustFile_);
    env.insert(QStringLiteral("SSL_CERT_DIR"), folder_.filePath(QStringLiteral("certs")));
    env.remove(QStringLiteral("SSLKEYLOGFILE"));
    return env;
}

Outcome Trafficlens::runOnce(const QStringList& Arguments)
{
    return run(program(), Arguments, {}, environment());
}

QString Trafficlens::exportAuthority(QString* Error)
{
    const QString path = folder_.filePath(QStringLiteral("authority.pem"));
    const Outcome exported = runOnce({QStringLiteral("--export-ca"), path});
    if (exported.exitCode != 0 || !QFile::exists(path)) {
        *Error = exported.report();
        return QString();
    }
    return path;
}

bool Trafficlens::start(const QStringList& Arguments, QString* Error)
{
    stop();
    process_.setProcessEnvironment(environment());
    for (int attempt = 0; attempt < 5; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            *Error = QStringLiteral("no free port on 127.0.0.1");
            return false;
        }
        port_ = probe.serverPort();
        probe.close();
        capture_ = folder_.filePath(QStringLiteral("capture-%1.pcapng").arg(++runs_));
        // The capture takes its name once the relay listens, which tells that the relay, and no
        // other program, has the port.
        process_.start(program(), QStringList{QStringLiteral("--listen"), QString::number(port_),
                                              QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                              QStringLiteral("--start"),
                                              QStringLiteral("--capture"), capture_} +
                                      Arguments);
        if (!process_.waitForStarted(kWaitMs)) {
            *Error = process_.errorString();
            return false;
        }
        const QDeadlineTimer deadline(kWaitMs);
        while (!QFile::exists(capture_) && process_.state() != QProcess::NotRunning &&
               !deadline.hasExpired())
            QTest::qWait(5);
        if (QFile::exists(capture_))
            return true;
        const QByteArray error = process_.readAllStandardError();
        if (process_.state() != QProcess::NotRunning) {
            stop();
            *Error = QStringLiteral("the relay did not listen within %1 s").arg(kWaitMs / 1000);
            return false;
        }
        if (!error.contains("Error 98")) {
            *Error = QStringLiteral("the relay ended with status %1: %2")
                         .arg(process_.exitCode())
                         .arg(QString::fromLocal8Bit(error));
            return false;
        }
    }
    *Error = QStringLiteral("every port tried was taken");
    return false;
}

void Trafficlens::stop()
{
    PeerProcesses::stop(process_);
}

QByteArray Trafficlens::standardError()
{
    return process_.readAllStandardError();
}

} // namespace PeerProcesses
