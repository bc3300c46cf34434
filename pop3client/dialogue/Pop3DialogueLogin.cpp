// The login steps of Pop3Dialogue: the choice of method, the user/pass pair, APOP and the AUTH
// exchange of the SASL mechanisms. Kept apart from the reply framing and the free commands, which
// they use but which do not need them.

#include "Pop3Dialogue.h"

#include "ApopDigest.h"
#include "DialogueHost.h"
#include "DialogueTexts.h"
#include "LoginChoice.h"
#include "SaslMechanism.h"
#include "SecretMask.h"
#include "SocketError.h"
#include "TClientSocket.h"

#include <exception>

namespace {

// RFC 5034: an AUTH command line with its initial response stays within 255 octets, CR LF
// included; a longer response waits for the server's empty challenge.
constexpr qsizetype MostAuthLine = 255;
// More rounds than any mechanism here has: a server that keeps on challenging is cut off.
constexpr int MostChallenges = 8;

void wipe(QByteArray& bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

bool stopped(const std::exception& error)
{
    const auto* socketError = dynamic_cast<const SocketError*>(&error);
    return socketError && socketError->isStopped();
}

QString firstLineText(const QByteArray& line)
{
    return QString::fromUtf8(line).trimmed();
}

// The base64 text of a challenge line: what follows "+ ", or nothing after a lone "+".
QByteArray challengeData(const QByteArray& reply)
{
    QByteArray line = reply;
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    line.remove(0, 1);
    if (line.startsWith(' '))
        line.remove(0, 1);
    return line;
}

// One of the login's notes in the form the host writes the dialogue's words in.
QString worded(const DialogueHost& host, const char* source)
{
    return host.wording(DialogueTexts::marked(source));
}

} // namespace

void Pop3Dialogue::sendLoginLine(const QByteArray& bytes, const QString& shown)
{
    SockStream->Write(bytes + ReplyFraming::LineEnd);
    m_host.appendTranscriptLine(DialogueTexts::LoginPrefix + shown);
}

void Pop3Dialogue::loginFailed(const QString& reason)
{
    m_host.appendTranscriptLine(DialogueTexts::LoginNotePrefix + reason);
    m_host.setStatusText(reason);
}

void Pop3Dialogue::loginRefused(LoginMethod method, const Reply& reply)
{
    QString text =
        worded(m_host,
               QT_TRANSLATE_NOOP("DialogueTexts",
                                 "the server refused the login by %1; no other method is tried"))
            .arg(LoginMethods::name(method));
    m_host.appendTranscriptLine(DialogueTexts::LoginNotePrefix + text);
    text += QStringLiteral(": ") + firstLineText(reply.firstLine);
    if (!m_lastExplanation.isEmpty())
        text += QStringLiteral(" ") + m_lastExplanation;
    m_host.setStatusText(text);
}

void Pop3Dialogue::runLogin(TClientSocket& Socket)
{
    const LoginMethod selected = m_login.method;
    // The helpers' notes are written in the host's form, as the dialogue's own are.
    const DialogueTexts::Wording words = [this](const QString& text) {
        return m_host.wording(text);
    };
    // Failed until the server has accepted.
    m_loginOutcome = LoginOutcome::Failed;
    const std::optional<QByteArray> timestamp = ApopDigest::timestampOf(m_greeting);
    const LoginChoice::Choice choice = LoginChoice::choose(
        selected,
        {Socket.TlsVerified(), Socket.PeerIsLoopback(), timestamp.has_value(), m_capabilities},
        words);
    if (!choice.method) {
        wipeLogin();
        loginFailed(worded(m_host, QT_TRANSLATE_NOOP("DialogueTexts", "%1: nothing was sent"))
                        .arg(choice.refusal));
        return;
    }
    const LoginMethod method = *choice.method;
    if (selected == LoginMethod::Auto)
        m_host.appendTranscriptLine(
            DialogueTexts::LoginNotePrefix +
            worded(m_host, QT_TRANSLATE_NOOP("DialogueTexts", "auto chose %1"))
                .arg(LoginMethods::name(method)));
    try {
        bool exchanged = false;
        switch (method) {
        case LoginMethod::User:
            exchanged = sendLoginSteps();
            break;
        case LoginMethod::Apop:
            exchanged = sendApop(*timestamp);
            break;
        default: {
            SaslMechanism::Credentials credentials{m_login.login, m_login.password,
                                                   m_login.hostShown.trimmed().toUtf8(),
                                                   Socket.Port(), m_login.clientNonce};
            wipeLogin();
            const std::unique_ptr<SaslMechanism> mechanism =
                SaslMechanism::create(method, std::move(credentials), words);
            exchanged = mechanism && runSasl(*mechanism, method);
            break;
        }
        }
        if (exchanged) {
            for (const QString& helpLine : DialogueTexts::HelpLines)
                m_host.appendTranscriptLine(m_host.wording(helpLine));
        }
    } catch (const SocketError& error) {
        if (error.isStopped())
            throw;
        // The login steps report only through the status line; the connection stays as it is.
        m_host.setStatusText(m_host.wording(DialogueTexts::NotConnected));
    } catch (const std::exception& error) {
        if (stopped(error))
            throw;
        loginFailed(QString::fromUtf8(error.what()));
    }
    wipeLogin();
}

bool Pop3Dialogue::sendLoginSteps()
{
    SockStream->Write(QByteArray(DialogueTexts::UserCommand.toLatin1()) + m_login.login +
                      ReplyFraming::LineEnd);
    m_host.appendTranscriptLine(DialogueTexts::LoginPrefix + DialogueTexts::UserCommand +
                                m_login.loginShown);
    const Reply loginReply = gatherReply(ReplyFraming::ReplyShape::SingleLine);
    if (!loginReply.complete())
        return false;

    if (serverHasClosed()) {
        endConnection(ReplyEnd::ServerClosed);
        return false;
    }
    const qsizetype passwordLength = m_login.passwordLength;
    QByteArray passwordLine = DialogueTexts::PassCommand.toLatin1();
    passwordLine += m_login.password;
    passwordLine += ReplyFraming::LineEnd;
    wipeLogin();
    try {
        SockStream->Write(passwordLine);
    } catch (...) {
        wipe(passwordLine);
        throw;
    }
    wipe(passwordLine);
    m_host.appendTranscriptLine(DialogueTexts::LoginPrefix + DialogueTexts::PassCommand +
                                QString(passwordLength, QChar(u'*')));
    const Reply passwordReply = gatherReply(ReplyFraming::ReplyShape::SingleLine);
    if (passwordReply.complete() && passwordReply.positive)
        m_loginOutcome = LoginOutcome::Accepted;
    return passwordReply.complete();
}

bool Pop3Dialogue::sendApop(const QByteArray& timestamp)
{
    const QByteArray digest = ApopDigest::digest(timestamp, m_login.password);
    wipeLogin();
    QByteArray line = DialogueTexts::ApopCommand.toLatin1() + m_login.login + ' ' + digest;
    try {
        sendLoginLine(line, DialogueTexts::ApopCommand + m_login.loginShown + u' ' +
                                SecretMask::maskFor(QString::fromLatin1(digest)));
    } catch (...) {
        wipe(line);
        throw;
    }
    wipe(line);
    const Reply reply = gatherReply(ReplyFraming::ReplyShape::SingleLine);
    if (!reply.complete())
        return false;
    if (reply.positive)
        m_loginOutcome = LoginOutcome::Accepted;
    else
        loginRefused(LoginMethod::Apop, reply);
    return true;
}

bool Pop3Dialogue::runSasl(SaslMechanism& mechanism, LoginMethod method)
{
    const QString methodName = LoginMethods::name(method);
    QByteArray command = DialogueTexts::AuthCommand.toLatin1() + mechanism.name();
    QString shown = DialogueTexts::AuthCommand + QString::fromLatin1(mechanism.name());
    // The response that waits for the server's empty challenge, already in base64.
    QByteArray waiting;
    bool waitingIsSecret = false;
    if (std::optional<SaslMechanism::Step> initial = mechanism.initialResponse()) {
        QByteArray encoded =
            initial->response.isEmpty() ? QByteArray("=") : initial->response.toBase64();
        wipe(initial->response);
        const QString encodedShown = initial->secret
                                         ? SecretMask::maskFor(QString::fromLatin1(encoded))
                                         : QString::fromLatin1(encoded);
        if (command.size() + 1 + encoded.size() + 2 <= MostAuthLine) {
            command += ' ' + encoded;
            shown += u' ' + encodedShown;
            wipe(encoded);
        } else {
            waiting = std::move(encoded);
            waitingIsSecret = initial->secret;
        }
    }
    // Sends the line and overwrites it; the transcript has it as shown, masked when secret.
    const auto sendShown = [&](QByteArray& bytes, const QString& text) {
        try {
            sendLoginLine(bytes, text);
        } catch (...) {
            wipe(bytes);
            throw;
        }
        wipe(bytes);
    };
    const auto send = [&](QByteArray& bytes, bool secret) {
        sendShown(bytes, secret ? SecretMask::maskFor(QString::fromLatin1(bytes))
                                : QString::fromLatin1(bytes));
    };
    const auto cancel = [&](const QString& reason) {
        QByteArray star("*");
        send(star, false);
        const Reply reply = gatherReply(ReplyFraming::ReplyShape::SingleLine);
        loginFailed(worded(m_host, QT_TRANSLATE_NOOP("DialogueTexts", "%1 ended: %2"))
                        .arg(methodName, reason));
        return reply.complete();
    };

    try {
        sendShown(command, shown);
    } catch (...) {
        wipe(waiting);
        throw;
    }
    for (int round = 0; round <= MostChallenges; ++round) {
        Reply reply = gatherReply(ReplyFraming::ReplyShape::SingleLine, {0, true});
        if (!reply.complete()) {
            wipe(waiting);
            return false;
        }
        showHeld(reply);
        if (reply.positive) {
            const QString unproven = mechanism.acceptedWithoutProof();
            if (unproven.isEmpty()) {
                m_loginOutcome = LoginOutcome::Accepted;
                return true;
            }
            // Logged in to a server that did not prove itself: nothing more goes to it.
            ClientSocket1.Close();
            loginFailed(
                worded(m_host, QT_TRANSLATE_NOOP("DialogueTexts", "%1: the connection was closed"))
                    .arg(unproven));
            return false;
        }
        if (!reply.continuation) {
            wipe(waiting);
            loginRefused(method, reply);
            return true;
        }
        if (round == MostChallenges)
            break;
        if (!waiting.isEmpty()) {
            send(waiting, waitingIsSecret);
            continue;
        }
        if (reply.size > reply.kept.size())
            return cancel(worded(m_host, QT_TRANSLATE_NOOP(
                                             "DialogueTexts",
                                             "the server's challenge is larger than %1 ever needs"))
                              .arg(methodName));
        const auto challenge = QByteArray::fromBase64Encoding(
            challengeData(reply.kept), QByteArray::AbortOnBase64DecodingErrors);
        if (!challenge)
            return cancel(
                worded(m_host,
                       QT_TRANSLATE_NOOP("DialogueTexts", "the server's challenge is not base64")));
        SaslMechanism::Step step = mechanism.respond(*challenge);
        if (!step.error.isEmpty())
            return cancel(step.error);
        QByteArray encoded = step.response.toBase64();
        wipe(step.response);
        send(encoded, step.secret);
    }
    return cancel(
        worded(m_host, QT_TRANSLATE_NOOP("DialogueTexts",
                                         "the server sent more challenges than %1 has steps"))
            .arg(methodName));
}
