#include "DialogueTexts.h"
#include "PrivateDovecot.h"
#include "TestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString TestUser = QStringLiteral("tester");
// A throwaway password of the private test server, not a secret of anybody's.
const QByteArray TestPassword = "pw-for-batch";
constexpr int ProgramWaitMs = 60000;

const QByteArray Message = "From: sender@example.com\r\n"
                           "Subject: batch\r\n"
                           "\r\n"
                           "Hello from the batch test.\r\n";

struct ProgramRun
{
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
    QByteArray diagnostics;
};

} // namespace

// Batch mode against a real server, as a child process without any display: each kind of TLS,
// the certificate check with and without the test's authority, and a refused command.
class tst_BatchDovecot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sessions_data();
    void sessions();
    void caFileTrustedBesideTheSystemStore();

private:
    ProgramRun run(const QStringList& more, const QByteArray& script,
                   const QString& systemStore = {});

    std::unique_ptr<PrivateDovecot> m_server;
    QTemporaryDir m_folder;
    QString m_passwordFile;
};

void tst_BatchDovecot::initTestCase()
{
    if (PrivateDovecot::executable().isEmpty())
        QSKIP("dovecot is not installed (Debian package dovecot-pop3d); the test needs it");
    m_server = std::make_unique<PrivateDovecot>();
    m_server->enableTls();
    QVERIFY2(
        m_server->start(TestUser, QString::fromLatin1(TestPassword), {{"1.test", Message}}, 60000),
        qPrintable(m_server->errorText()));
    m_passwordFile = m_folder.filePath(QStringLiteral("password"));
    QFile file(m_passwordFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(TestPassword + "\n");
    file.close();
    QFile::setPermissions(m_passwordFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

ProgramRun tst_BatchDovecot::run(const QStringList& more, const QByteArray& script,
                                 const QString& systemStore)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    // The library's default store is this file, so a test can stand in for the system's.
    if (!systemStore.isEmpty())
        environment.insert(QStringLiteral("SSL_CERT_FILE"), systemStore);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(MAILSONDE_PROGRAM),
                  QStringList{QStringLiteral("--batch"), QStringLiteral("--host"),
                              QStringLiteral("localhost"), QStringLiteral("--login"), TestUser,
                              QStringLiteral("--password-file"), m_passwordFile} +
                      more);
    ProgramRun result;
    if (!process.waitForStarted(10000))
        return result;
    process.write(script);
    process.closeWriteChannel();
    result.finished =
        process.waitForFinished(ProgramWaitMs) && process.exitStatus() == QProcess::NormalExit;
    if (!result.finished) {
        process.kill();
        process.waitForFinished(10000);
    }
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput();
    result.diagnostics = process.readAllStandardError();
    return result;
}

void tst_BatchDovecot::sessions_data()
{
    QTest::addColumn<QString>("tls");
    QTest::addColumn<bool>("trustTheAuthority");
    QTest::addColumn<bool>("acceptAny");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("shown");

    QTest::newRow("plain, every reply +OK")
        << "none" << false << false << QByteArray("STAT\nRETR 1\n") << 0
        << QByteArray("Hello from the batch test.");
    QTest::newRow("plain, a refused command")
        << "none" << false << false << QByteArray("RETR 9\nSTAT\n") << 1
        << QByteArray("Cli: STAT\nServ: +OK 1 ");
    QTest::newRow("STLS with the test's authority")
        << "stls" << true << false << QByteArray("STAT\n") << 0 << QByteArray("\nTLS: TLSv1.");
    QTest::newRow("POP3S with the test's authority")
        << "implicit" << true << false << QByteArray("STAT\n") << 0 << QByteArray("TLS: TLSv1.");
    QTest::newRow("STLS, an authority that is not trusted")
        << "stls" << false << false << QByteArray("STAT\n") << 3 << QByteArray("TLS: ");
    QTest::newRow("STLS, any certificate accepted")
        << "stls" << false << true << QByteArray("STAT\n") << 0 << QByteArray("TLS: TLSv1.");
}

void tst_BatchDovecot::sessions()
{
    QFETCH(QString, tls);
    QFETCH(bool, trustTheAuthority);
    QFETCH(bool, acceptAny);
    QFETCH(QByteArray, script);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, shown);

    QStringList more{
        QStringLiteral("--tls"), tls, QStringLiteral("--port"),
        QString::number(tls == u"implicit" ? m_server->pop3sPort() : m_server->port())};
    if (trustTheAuthority)
        more << QStringLiteral("--ca-file") << m_server->caCertificateFile();
    if (acceptAny)
        more << QStringLiteral("--accept-any-certificate");
    const ProgramRun result = run(more, script);

    QVERIFY(result.finished);
    QVERIFY2(result.exitCode == exitCode,
             qPrintable(QStringLiteral("exit %1: %2")
                            .arg(result.exitCode)
                            .arg(QString::fromUtf8(result.diagnostics))));
    QVERIFY2(result.output.contains(shown), result.output.constData());
    QVERIFY(!result.output.contains(TestPassword));
    QVERIFY(!result.diagnostics.contains(TestPassword));
    if (exitCode != 3) {
        QVERIFY(result.output.contains("Cli: QUIT\nServ: +OK"));
        QVERIFY(result.output.endsWith(DialogueTexts::CommandDone.toUtf8() + '\n'));
    } else {
        QVERIFY(!result.output.contains("Cli :user"));
    }
}

// --ca-file adds an authority to the system's store: a server that the system trusts is still
// trusted when another authority is named, and one that only the named authority signed is too.
void tst_BatchDovecot::caFileTrustedBesideTheSystemStore()
{
    QTemporaryDir other;
    TestCertificates another;
    QString error;
    QVERIFY2(another.make(other.path(), &error), qPrintable(error));
    const QStringList stls{QStringLiteral("--tls"), QStringLiteral("stls"),
                           QStringLiteral("--port"), QString::number(m_server->port())};

    const ProgramRun systemTrusts =
        run(stls + QStringList{QStringLiteral("--ca-file"), another.caCertificate},
            QByteArray("STAT\n"), m_server->caCertificateFile());
    QVERIFY(systemTrusts.finished);
    QVERIFY2(systemTrusts.exitCode == 0, systemTrusts.diagnostics.constData());

    const ProgramRun fileTrusts =
        run(stls + QStringList{QStringLiteral("--ca-file"), m_server->caCertificateFile()},
            QByteArray("STAT\n"), another.caCertificate);
    QVERIFY(fileTrusts.finished);
    QVERIFY2(fileTrusts.exitCode == 0, fileTrusts.diagnostics.constData());

    const ProgramRun neither =
        run(stls + QStringList{QStringLiteral("--ca-file"), another.caCertificate},
            QByteArray("STAT\n"), another.caCertificate);
    QVERIFY(neither.finished);
    QCOMPARE(neither.exitCode, 3);
}

QTEST_GUILESS_MAIN(tst_BatchDovecot)
#include "tst_BatchDovecot.moc"
