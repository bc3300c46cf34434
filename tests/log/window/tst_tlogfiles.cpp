#include "FileChecks.h"
#include "TLog.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

using FileCommand = bool (TLog::*)(const QString&);

using namespace FileChecks;

} // namespace

// The log window's files hold the traffic, which with TLS is the decrypted plaintext: Save log,
// Export pcapng and the live capture each make a file that only its owner may read (under the
// usual umask of 022), keep the mode of a file they replace, and refuse a symbolic link at the
// name without writing through it.
class TestLogFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void commands_data();
    void newFileIsTheOwnersAlone_data() { commands_data(); }
    void newFileIsTheOwnersAlone();
    void replacedFileKeepsItsMode_data() { commands_data(); }
    void replacedFileKeepsItsMode();
    void symbolicLinkIsRefused_data() { commands_data(); }
    void symbolicLinkIsRefused();
    void captureNamedAfterListeningIsTheOwnersAlone();

private:
    // Runs the command on Path to its end; the error it ended with, empty on success.
    QString run(const QString& command, const QString& path);
    void addTraffic();

    QTemporaryDir dir_;
    std::unique_ptr<TLog> log_;
    mode_t savedUmask_ = 0;
};

void TestLogFiles::initTestCase()
{
    QVERIFY(dir_.isValid());
    savedUmask_ = ::umask(022);
}

void TestLogFiles::cleanupTestCase()
{
    ::umask(savedUmask_);
}

void TestLogFiles::init()
{
    log_ = std::make_unique<TLog>();
    log_->NotePairEndpoints(1, {0x7F000001, 40000, true, 0x7F000001, 110, true});
}

void TestLogFiles::cleanup()
{
    log_.reset();
}

void TestLogFiles::addTraffic()
{
    log_->Add(LogEntry{5, "From Local", {1, StreamDirection::Upstream}, "PASS s3cr3t\r\n"});
    log_->Add(LogEntry{5, "From Remote", {1, StreamDirection::Downstream}, "+OK\r\n"});
}

void TestLogFiles::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("save log") << QStringLiteral("save");
    QTest::newRow("export pcapng") << QStringLiteral("export");
    QTest::newRow("capture") << QStringLiteral("capture");
}

QString TestLogFiles::run(const QString& command, const QString& path)
{
    if (command == QLatin1String("capture")) {
        QString error;
        if (!log_->StartCapture(path, &error))
            return error.isEmpty() ? QStringLiteral("failed without a reason") : error;
        addTraffic();
        // The capture writes what it holds as the log goes.
        log_.reset();
        init();
        return QString();
    }
    addTraffic();
    const FileCommand start =
        command == QLatin1String("save") ? &TLog::SaveLogTo : &TLog::ExportPcapngTo;
    QSignalSpy finished(log_.get(), &TLog::FileJobFinished);
    if (!(log_.get()->*start)(path))
        return QStringLiteral("not started");
    if (!finished.wait(30000))
        return QStringLiteral("not finished within 30 s");
    const QString error = finished.constFirst().at(0).toString();
    return error.isEmpty() && finished.constFirst().at(1).toBool() ? QStringLiteral("cancelled")
                                                                   : error;
}

void TestLogFiles::newFileIsTheOwnersAlone()
{
    QFETCH(QString, command);
    const QString path = dir_.filePath(command + QStringLiteral("-new"));
    QCOMPARE(run(command, path), QString());
    QCOMPARE(modeOf(path), mode_t(0600));
    QVERIFY(contents(path).contains("PASS s3cr3t"));
    QCOMPARE(QDir(dir_.path()).entryList({command + QStringLiteral("-new*")}, QDir::Files),
             QStringList{command + QStringLiteral("-new")});
}

void TestLogFiles::replacedFileKeepsItsMode()
{
    QFETCH(QString, command);
    const QString path = dir_.filePath(command + QStringLiteral("-shared"));
    writeFile(path, "an earlier file", 0640);
    QCOMPARE(run(command, path), QString());
    QCOMPARE(modeOf(path), mode_t(0640));
    QVERIFY(contents(path).contains("PASS s3cr3t"));
}

void TestLogFiles::symbolicLinkIsRefused()
{
    QFETCH(QString, command);
    const QString target = dir_.filePath(command + QStringLiteral("-target"));
    const QString link = dir_.filePath(command + QStringLiteral("-link"));
    writeFile(target, "someone else's", 0644);
    QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
             0);
    const QString error = run(command, link);
    QVERIFY2(error.contains(link) && error.contains(QStringLiteral("symbolic link")),
             qPrintable(error));
    QVERIFY(isLink(link));
    QCOMPARE(contents(target), QByteArray("someone else's"));
    QCOMPARE(modeOf(target), mode_t(0644));
    QCOMPARE(
        QDir(dir_.path())
            .entryList({command + QStringLiteral("-link*"), command + QStringLiteral("-target*")},
                       QDir::Files | QDir::System),
        (QStringList{command + QStringLiteral("-link"), command + QStringLiteral("-target")}));
}

// The relay's --start takes entries into a file that has no name yet and names it once it listens;
// the file is its owner's alone before and after.
void TestLogFiles::captureNamedAfterListeningIsTheOwnersAlone()
{
    const QString path = dir_.filePath(QStringLiteral("started.pcapng"));
    QString error;
    QVERIFY2(log_->BeginCapture(path, &error), qPrintable(error));
    const QStringList unnamed =
        QDir(dir_.path()).entryList({QStringLiteral("started.pcapng.*")}, QDir::Files);
    QCOMPARE(unnamed.size(), 1);
    QCOMPARE(modeOf(dir_.filePath(unnamed.first())), mode_t(0600));
    addTraffic();
    QVERIFY2(log_->NameCapture(&error), qPrintable(error));
    QCOMPARE(modeOf(path), mode_t(0600));
    log_.reset();
    init();
    QVERIFY(contents(path).contains("PASS s3cr3t"));
    QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral("started.pcapng*")}, QDir::Files),
             QStringList{QStringLiteral("started.pcapng")});
}

QTEST_MAIN(TestLogFiles)
#include "tst_tlogfiles.moc"
