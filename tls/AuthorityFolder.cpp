#include "AuthorityFolder.h"

#include <QDir>

namespace AuthorityFolder {

QString choose(const QString& xdgDataHome, const QString& home)
{
    if (QDir::isAbsolutePath(xdgDataHome))
        return QDir::cleanPath(xdgDataHome + QStringLiteral("/trafficlens"));
    if (!home.isEmpty())
        return QDir::cleanPath(home + QStringLiteral("/.local/share/trafficlens"));
    return QString();
}

QString fromEnvironment()
{
    return choose(qEnvironmentVariable("XDG_DATA_HOME"), qEnvironmentVariable("HOME"));
}

} // namespace AuthorityFolder
