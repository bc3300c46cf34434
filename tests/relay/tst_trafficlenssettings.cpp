// The built program and its settings file, as a user meets them from one start to the next: the
// file read at the start and written when the window closes, --no-settings and --no-window
// leaving it alone, and a folder that cannot be written told on standard error once. Each run has
// a settings folder of its own.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

constexpr int kWaitMs = 60000;

// The program as a child process on the offscreen platform, with its settings under ConfigHome.
class Relay
{
public:
    Relay(const QStringList& arguments, const QString& configHome, bool window = true)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        if (window)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        else
            for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                env.remove(QString::fromLatin1(variable));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TRAFFICLENS_PROGRAM), arguments);
    }
    ~Relay()
    {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGKILL);
            process.waitForFinished(kWaitMs);
        }
    }
    // Waits until the relay listens; the remote side it names, or empty when it ended first.
    QString waitForListening()
    {
        static const QRegularExpression line(
            QStringLiteral("trafficlens: listening on [^ ]+, relaying to ([^ \\n]+)"));
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kWaitMs) {
            err += process.readAllStandardError();
            const QRegularExpressionMatch m = line.match(QString::fromLocal8Bit(err));
            if (m.hasMatch())
                return m.captured(1);
            if (process.state() == QProcess::NotRunning)
                return QString();
            process.waitForReadyRead(100);
        }
        return QString();
    }
    // Asks the program to end as closing its window does; its exit code, or -1.
    int end()
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(kWaitMs))
            return -1;
        err += process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QProcess process;
    QByteArray err;
};

const QStringList kListen{QStringLiteral("--listen"), QStringLiteral("0"), QStringLiteral("--bind"),
                          QStringLiteral("127.0.0.1"), QStringLiteral("--start")};

} // namespace

class TestTrafficlensSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void readAtTheStartAndSavedAtTheEnd();
    void leftAlone_data();
    void leftAlone();
    void unwritableFolderToldOnce();
    void unreadableFileLeftAsItIs();
    void damagedFileMendedAtTheEnd();

private:
    QString fileName() const
    {
        return dir_->filePath(QStringLiteral("config/trafficlens/trafficlens.conf"));
    }
    void writeRemote()
    {
        QSettings file(fileName(), QSettings::IniFormat);
        file.setValue(QStringLiteral("Main/RemoteAddress"), QStringLiteral("remembered.test"));
        file.setValue(QStringLiteral("Main/RemotePort"), QStringLiteral("4711"));
    }
    QString configHome() const { return dir_->filePath(QStringLiteral("config")); }

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestTrafficlensSettings::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestTrafficlensSettings::readAtTheStartAndSavedAtTheEnd()
{
    writeRemote();
    Relay relay(kListen, configHome());
    QCOMPARE(relay.waitForListening(), QStringLiteral("remembered.test:4711"));
    QCOMPARE(relay.end(), 0);
    QSettings file(fileName(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("Main/RemoteAddress")).toString(),
             QStringLiteral("remembered.test"));
    // Written at the end: the window's place, and not the port of --listen.
    QVERIFY(file.contains(QStringLiteral("Main/Position")));
    QVERIFY(file.contains(QStringLiteral("Log/Size")));
    QVERIFY(!file.contains(QStringLiteral("Main/LocalPort")));
    QVERIFY2(!relay.err.contains("settings"), relay.err.constData());
}

void TestTrafficlensSettings::leftAlone_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("window");
    QTest::addRow("--no-settings") << QStringList{QStringLiteral("--no-settings")} << true;
    QTest::addRow("--no-window") << QStringList{QStringLiteral("--no-window")} << false;
    QTest::addRow("--start without a display") << QStringList() << false;
}

void TestTrafficlensSettings::leftAlone()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, window);
    // Nothing there: nothing is made.
    {
        Relay relay(kListen + arguments, configHome(), window);
        QCOMPARE(relay.waitForListening(), QStringLiteral(TRAFFICLENS_DEFAULT_REMOTE_ADDR ":8080"));
        QCOMPARE(relay.end(), 0);
        QVERIFY(!QFile::exists(configHome()));
    }
    // A file there: neither read nor changed.
    writeRemote();
    QFile before(fileName());
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray text = before.readAll();
    Relay relay(kListen + arguments, configHome(), window);
    QCOMPARE(relay.waitForListening(), QStringLiteral(TRAFFICLENS_DEFAULT_REMOTE_ADDR ":8080"));
    QCOMPARE(relay.end(), 0);
    QFile after(fileName());
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), text);
}

void TestTrafficlensSettings::unwritableFolderToldOnce()
{
    // A plain file where the settings folder should be: no folder can be made in it.
    QFile blocker(configHome());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Relay relay(kListen, configHome());
    QVERIFY(!relay.waitForListening().isEmpty());
    QCOMPARE(relay.end(), 0);
    QCOMPARE(relay.err.count("settings cannot be saved"), 1);
    QVERIFY2(relay.err.contains(fileName().mid(configHome().size()).toLocal8Bit()),
             relay.err.constData());
}

void TestTrafficlensSettings::unreadableFileLeftAsItIs()
{
    // A folder where the file should be cannot be opened as a file.
    QVERIFY(QDir().mkpath(fileName()));
    Relay relay(kListen, configHome());
    QCOMPARE(relay.waitForListening(), QStringLiteral(TRAFFICLENS_DEFAULT_REMOTE_ADDR ":8080"));
    QCOMPARE(relay.end(), 0);
    QCOMPARE(relay.err.count("cannot be read"), 1);
    QCOMPARE(relay.err.count("cannot be saved"), 1);
    QVERIFY(QFileInfo(fileName()).isDir());
}

void TestTrafficlensSettings::damagedFileMendedAtTheEnd()
{
    QVERIFY(QDir().mkpath(QFileInfo(fileName()).path()));
    {
        QFile file(fileName());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Main]\nRemoteAddress=remembered.test\nRemotePort=4711\n[[[\n=\n\x01\x02\n");
    }
    Relay relay(kListen, configHome());
    // What can be read is used.
    QCOMPARE(relay.waitForListening(), QStringLiteral("remembered.test:4711"));
    QCOMPARE(relay.end(), 0);
    QCOMPARE(relay.err.count("cannot be read"), 1);
    QVERIFY2(!relay.err.contains("cannot be saved"), relay.err.constData());
    QSettings file(fileName(), QSettings::IniFormat);
    QCOMPARE(file.status(), QSettings::NoError);
    QCOMPARE(file.value(QStringLiteral("Main/RemotePort")).toString(), QStringLiteral("4711"));
    QVERIFY(file.contains(QStringLiteral("Log/Size")));
}

QTEST_GUILESS_MAIN(TestTrafficlensSettings)
#include "tst_trafficlenssettings.moc"
