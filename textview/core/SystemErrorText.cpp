#include "SystemErrorText.h"

#include <clocale>
#include <cstring>
#include <locale.h>
#include <netdb.h>

namespace {

locale_t cLocale()
{
    // Made once and never freed: it lives as long as the process may still report an error.
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

} // namespace

namespace SystemErrorText {

QString ofErrno(int Error)
{
    if (const locale_t c = cLocale())
        return QString::fromUtf8(::strerror_l(Error, c));
    return QStringLiteral("Error %1").arg(Error);
}

QString ofLookup(int Result, int SystemError)
{
    switch (Result) {
    case EAI_SYSTEM:
        return ofErrno(SystemError);
    case EAI_AGAIN:
        return QStringLiteral("Temporary failure in name resolution");
    case EAI_BADFLAGS:
        return QStringLiteral("Bad value for ai_flags");
    case EAI_FAIL:
        return QStringLiteral("Non-recoverable failure in name resolution");
    case EAI_FAMILY:
        return QStringLiteral("ai_family not supported");
    case EAI_MEMORY:
        return QStringLiteral("Memory allocation failure");
    case EAI_NONAME:
        return QStringLiteral("Name or service not known");
    case EAI_SERVICE:
        return QStringLiteral("Servname not supported for ai_socktype");
    case EAI_SOCKTYPE:
        return QStringLiteral("ai_socktype not supported");
#ifdef EAI_NODATA
    case EAI_NODATA:
        return QStringLiteral("No address associated with hostname");
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return QStringLiteral("Address family for hostname not supported");
#endif
#ifdef EAI_OVERFLOW
    case EAI_OVERFLOW:
        return QStringLiteral("Argument buffer overflow");
#endif
    default:
        return QStringLiteral("Unknown name lookup error %1").arg(Result);
    }
}

} // namespace SystemErrorText
