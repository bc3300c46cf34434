#include "TlsSetup.h"

#include "AuthorityFolder.h"
#include "KeyLogFile.h"
#include "LeafCertificates.h"
#include "LocalAuthority.h"
#include "TlsError.h"
#include "TlsPipeContext.h"

QString LocalAuthorityFolder()
{
    const QString folder = AuthorityFolder::fromEnvironment();
    if (folder.isEmpty())
        throw TlsError(QStringLiteral("the local authority has no folder: neither XDG_DATA_HOME "
                                      "nor HOME names one"),
                       0, QString());
    return folder;
}

TlsSetup::~TlsSetup() = default;

std::shared_ptr<const TlsSetup> TlsSetup::off()
{
    return std::shared_ptr<const TlsSetup>(new TlsSetup);
}

std::shared_ptr<const TlsSetup> TlsSetup::make(const TlsSettings& settings,
                                               std::shared_ptr<KeyLogFile> keyLog)
{
    std::shared_ptr<TlsSetup> setup(new TlsSetup);
    setup->m_settings = settings;
    if (!settings.keyLogFile.isEmpty()) {
        if (keyLog && keyLog->path() == settings.keyLogFile)
            setup->m_keyLog = std::move(keyLog);
        else
            setup->m_keyLog = std::make_shared<KeyLogFile>(settings.keyLogFile);
    }
    TlsPipeContext::Settings common;
    common.legacyVersions = settings.legacyVersions;
    common.keyLog = setup->m_keyLog.get();
    if (settings.local == TlsSettings::Local::Generate) {
        setup->m_authority =
            std::make_unique<LocalAuthority>(LocalAuthority::openOrCreate(LocalAuthorityFolder()));
        setup->m_leaves = std::make_unique<LeafCertificates>(*setup->m_authority);
        setup->m_server = std::make_unique<TlsPipeContext>(TlsPipeContext::forServer(common));
    } else if (settings.local == TlsSettings::Local::File) {
        TlsPipeContext::Settings server = common;
        server.certificateFile = settings.localCertificateFile;
        server.keyFile = settings.localKeyFile;
        setup->m_server = std::make_unique<TlsPipeContext>(TlsPipeContext::forServer(server));
    }
    if (settings.remoteOn()) {
        TlsPipeContext::Settings client = common;
        client.certificateFile = settings.remoteCertificateFile;
        client.keyFile = settings.remoteKeyFile;
        client.acceptAnyCertificate = settings.remote == TlsSettings::Remote::Any;
        client.extraTrustedCaFile = settings.remoteCaFile;
        setup->m_client = std::make_unique<TlsPipeContext>(TlsPipeContext::forClient(client));
    }
    return setup;
}
