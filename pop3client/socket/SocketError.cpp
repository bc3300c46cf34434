#include "SocketError.h"
#include "SystemErrorText.h"

#include "BlockingSocketApi.h"

#include <QCoreApplication>
#include <QStringList>

#include <system_error>

SocketError::SocketError(int errorCode, const QString& systemText, const QString& failedCall)
    : ApplicationError(QT_TRANSLATE_NOOP("ApplicationError", "%1 (error %2) in %3"),
                       {systemText, QString::number(errorCode), failedCall}),
      m_errorCode(errorCode), m_failedCall(failedCall)
{
}

SocketError::SocketError(const char* form, const QList<Argument>& arguments, int errorCode,
                         const QString& failedCall)
    : ApplicationError(form, arguments), m_errorCode(errorCode), m_failedCall(failedCall)
{
}

SocketError::SocketError(const char* form, const QList<Argument>& arguments)
    : ApplicationError(form, arguments)
{
}

SocketError SocketError::fromErrorCode(int errorCode, const QString& failedCall)
{
    // Thread-safe and in English, so a test server thread that fails at the same moment cannot
    // garble the message and the transcript reads the same in every language.
    return SocketError(errorCode, SystemErrorText::ofErrno(errorCode), failedCall);
}

SocketError SocketError::noAddress()
{
    return SocketError(QT_TRANSLATE_NOOP("ApplicationError",
                                         "No address to connect to was given: the host is empty"));
}

SocketError SocketError::cannotChangeWhileActive(const QString& propertyName)
{
    return SocketError(
        QT_TRANSLATE_NOOP("ApplicationError", "The %1 cannot change while the socket is active"),
        {propertyName});
}

SocketError SocketError::unsupportedClientType()
{
    return SocketError(QT_TRANSLATE_NOOP("ApplicationError",
                                         "This socket can only be opened as a blocking client"));
}

namespace {

// The host as typed may hold control characters (pasted text); in a message they would break
// the line or vanish, so they are shown as \xNN.
QString visibleHost(const QString& host)
{
    QString shown;
    for (const QChar c : host) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            shown += QStringLiteral("\\x") +
                     QString::number(c.unicode(), 16).rightJustified(2, u'0').toUpper();
        else
            shown += c;
    }
    return shown;
}

} // namespace

SocketError SocketError::unresolved(const QString& host, int resolverCode,
                                    const Argument& resolverText)
{
    // The resolver's numbers are its own, not the system's error numbers, so the text says whose
    // number it is. The failed call is named as the step the user asked for, the connect: the
    // resolver's function name would tell a tester nothing that the first words do not.
    const QString call = QStringLiteral("connect");
    return SocketError(
        QT_TRANSLATE_NOOP(
            "ApplicationError",
            "The host name \"%1\" could not be resolved: %2 (resolver error %3) in %4"),
        {visibleHost(host), resolverText, QString::number(resolverCode), call}, resolverCode, call);
}

SocketError SocketError::connectFailed(int lastErrorCode, const QStringList& attempts)
{
    const QString call = QStringLiteral("connect");
    if (attempts.size() <= 1)
        return fromErrorCode(lastErrorCode, call);
    const QString systemText = SystemErrorText::ofErrno(lastErrorCode);
    return SocketError(
        QT_TRANSLATE_NOOP("ApplicationError", "%1 (error %2) in %3; every address was tried: %4"),
        {systemText, QString::number(lastErrorCode), call, attempts.join("; ")}, lastErrorCode,
        call);
}

SocketError SocketError::stopped()
{
    SocketError error(
        QT_TRANSLATE_NOOP("ApplicationError", "Stopped: the wait was ended on request"), {},
        BlockingSocketApi::cancelledCode(), QString());
    error.m_stopped = true;
    return error;
}

SocketError SocketError::tlsFailure(const Argument& reason, unsigned long libraryCode,
                                    const QString& failedCall)
{
    if (libraryCode == 0)
        return SocketError(QT_TRANSLATE_NOOP("ApplicationError", "%1 in %2"), {reason, failedCall},
                           0, failedCall);
    return SocketError(
        QT_TRANSLATE_NOOP("ApplicationError", "%1 (TLS error %2) in %3"),
        {reason, QString::number(libraryCode, 16).rightJustified(8, u'0').toUpper(), failedCall},
        static_cast<int>(libraryCode), failedCall);
}

SocketError SocketError::partlySent(qint64 written, qint64 total, int errorCode,
                                    const QString& failedCall)
{
    return SocketError(
        QT_TRANSLATE_NOOP("ApplicationError",
                          "The server took only %1 of %2 bytes in time (error %3) in %4"),
        {QString::number(written), QString::number(total), QString::number(errorCode), failedCall},
        errorCode, failedCall);
}

SocketError SocketError::certificateRefused(long verifyCode, const QString& verifyText)
{
    const QString call = QStringLiteral("SSL_connect");
    return SocketError(
        QT_TRANSLATE_NOOP("ApplicationError",
                          "The server's certificate was refused: %1 (verify error %2) in %3"),
        {verifyText, QString::number(verifyCode), call}, static_cast<int>(verifyCode), call);
}
