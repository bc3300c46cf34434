#include "TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

constexpr int ToolWaitMs = 30000;

bool runTool(const QStringList& arguments, const QString& folder, QString* error)
{
    QProcess tool;
    tool.setWorkingDirectory(folder);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(TestCertificates::executable(), arguments);
    if (!tool.waitForFinished(ToolWaitMs)) {
        tool.kill();
        tool.waitForFinished(ToolWaitMs);
        *error = QStringLiteral("openssl %1 did not finish").arg(arguments.value(0));
        return false;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        *error = QStringLiteral("openssl %1 failed: %2")
                     .arg(arguments.value(0), QString::fromLocal8Bit(tool.readAll()));
        return false;
    }
    return true;
}

} // namespace

QString TestCertificates::executable()
{
    return QStandardPaths::findExecutable(QStringLiteral("openssl"));
}

bool TestCertificates::make(const QString& folder, QString* error)
{
    if (executable().isEmpty()) {
        *error = QStringLiteral("the openssl tool is not installed");
        return false;
    }
    const QDir dir(folder);
    caCertificate = dir.filePath(QStringLiteral("test-ca.crt"));
    serverCertificate = dir.filePath(QStringLiteral("server.crt"));
    serverKey = dir.filePath(QStringLiteral("server.key"));
    const QString caKey = dir.filePath(QStringLiteral("test-ca.key"));
    const QString request = dir.filePath(QStringLiteral("server.csr"));
    const QString extensions = dir.filePath(QStringLiteral("server.ext"));

    QFile extensionFile(extensions);
    const QByteArray extensionText = "subjectAltName = DNS:localhost, IP:127.0.0.1\n"
                                     "basicConstraints = CA:FALSE\n"
                                     "extendedKeyUsage = serverAuth\n";
    if (!extensionFile.open(QIODevice::WriteOnly) ||
        extensionFile.write(extensionText) != extensionText.size()) {
        *error = QStringLiteral("cannot write the certificate extensions");
        return false;
    }
    extensionFile.close();

    const QStringList ecKey = {
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    return runTool(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                       QStringList{QStringLiteral("-keyout"), caKey, QStringLiteral("-out"),
                                   caCertificate, QStringLiteral("-days"), QStringLiteral("2"),
                                   QStringLiteral("-subj"),
                                   QStringLiteral("/CN=Mailsonde test authority"),
                                   QStringLiteral("-addext"),
                                   QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                   QStringLiteral("-addext"),
                                   QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                   folder, error) &&
           runTool(QStringList{QStringLiteral("req")} + ecKey +
                       QStringList{QStringLiteral("-keyout"), serverKey, QStringLiteral("-out"),
                                   request, QStringLiteral("-subj"),
                                   QStringLiteral("/CN=localhost")},
                   folder, error) &&
           runTool({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                    QStringLiteral("-CA"), caCertificate, QStringLiteral("-CAkey"), caKey,
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), serverCertificate,
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                    extensions},
                   folder, error);
}
