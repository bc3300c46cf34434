#include "TlsStart.h"

#include "CommandLine.h"
#include "EntryWriter.h"
#include "KeyLogFile.h"
#include "LocalAuthority.h"
#include "TMain.h"
#include "TlsError.h"
#include "TlsSetup.h"

#include "ProgramObjects.h"

#include <QFileInfo>

#include <cstdio>

namespace {

void print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int RunAuthorityRequest(const CommandLineOptions& Options)
{
    try {
        const QString folder = LocalAuthorityFolder();
        const LocalAuthority authority =
            Options.newCa ? LocalAuthority::replace(folder) : LocalAuthority::openOrCreate(folder);
        if (Options.newCa)
            print(stdout, QStringLiteral("trafficlens: a new local authority is in %1; clients "
                                         "that trusted the old one must be given the new one")
                              .arg(authority.file()));
        if (!Options.exportCa.isEmpty()) {
            const bool existed = QFileInfo::exists(Options.exportCa);
            authority.exportCertificate(Options.exportCa);
            print(stdout, existed ? QStringLiteral("trafficlens: the local authority's "
                                                   "certificate replaced %1")
                                        .arg(Options.exportCa)
                                  : QStringLiteral("trafficlens: the local authority's "
                                                   "certificate was written to %1")
                                        .arg(Options.exportCa));
        }
    } catch (const TlsError& e) {
        print(stderr, QStringLiteral("trafficlens: ") + e.reason());
        return kStartFailedStatus;
    }
    return 0;
}

bool StartTls(const CommandLineOptions& Options, QString* Error)
{
    TlsSettings settings = Options.tls;
    if (!Options.keyLogGiven) {
        const QString fromEnvironment = qEnvironmentVariable("SSLKEYLOGFILE");
        if (!fromEnvironment.isEmpty()) {
            try {
                Main->SetEnvironmentKeyLog(std::make_shared<KeyLogFile>(fromEnvironment));
                settings.keyLogFile = fromEnvironment;
            } catch (const TlsError& e) {
                const QString why =
                    QStringLiteral("SSLKEYLOGFILE is not used, session keys are not written: %1")
                        .arg(e.reason());
                print(stderr, QStringLiteral("trafficlens: ") + why);
                WriteLogEntry(0, QByteArrayLiteral("Key log refused"), why.toUtf8());
            }
        }
    }
    if (settings == Main->TlsChoice())
        return true;
    try {
        Main->SetTlsSettings(settings);
    } catch (const TlsError& e) {
        *Error = e.reason();
        return false;
    }
    return true;
}
