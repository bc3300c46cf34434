#include "Pop3Dialogue.h"

#include "DialogueHost.h"
#include "DialogueTexts.h"
#include "SecretMask.h"
#include "SocketError.h"
#include "TClientSocket.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <climits>
#include <exception>

namespace {

// How much an idle watch or a check before a write reads at once, so that a server that sends
// without end cannot keep the worker from the user's next request.
constexpr int MostPiecesWithoutWaiting = 64;

const QByteArray ServerPrefixBytes = DialogueTexts::ServerPrefix.toLatin1();

// Overwrites a buffer that held a secret before it is freed.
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

} // namespace

Pop3Dialogue::Pop3Dialogue(DialogueHost& host, TClientSocket& socket)
    : m_host(host), ClientSocket1(socket)
{
}

Pop3Dialogue::~Pop3Dialogue()
{
    wipeLogin();
}

void Pop3Dialogue::setLogin(LoginSettings settings)
{
    wipeLogin();
    m_login = std::move(settings);
}

void Pop3Dialogue::wipeLogin()
{
    wipe(m_login.password);
    m_login.passwordLength = 0;
}

void Pop3Dialogue::endConnection(ReplyEnd end)
{
    ClientSocket1.Close();
    switch (end) {
    case ReplyEnd::Complete:
    case ReplyEnd::ServerClosed:
        m_host.setStatusText(DialogueTexts::ConnectionClosed);
        break;
    case ReplyEnd::TimedOut:
        m_host.setStatusText(DialogueTexts::replyTimedOut(m_bounds.replyTimeoutMs));
        break;
    case ReplyEnd::TooLong:
        m_host.setStatusText(DialogueTexts::replyTooLong(m_bounds.replyTotalMs));
        break;
    case ReplyEnd::TooLarge:
        m_host.setStatusText(DialogueTexts::replyTooLarge(m_bounds.replyLimitBytes));
        break;
    }
}

Pop3Dialogue::Reply Pop3Dialogue::gatherReply(ReplyFraming::ReplyShape shape)
{
    ReplyFraming::ReplyFramer framer(shape);
    QElapsedTimer started;
    started.start();
    const QDeadlineTimer total(m_bounds.replyTotalMs);
    QDeadlineTimer progress(m_bounds.replyTimeoutMs);

    Reply reply;
    const auto take = [&](QByteArrayView piece) {
        if (framer.size() == 0) {
            if (m_sentAt.isValid())
                reply.firstByteNs = m_sentAt.nsecsElapsed();
            m_host.appendServerBytes(ServerPrefixBytes);
        }
        m_host.appendServerBytes(piece);
        framer.feed(piece);
        reply.endsWithLineEnd = piece.endsWith('\n');
    };
    if (!m_early.isEmpty()) {
        take(m_early);
        m_early.clear();
    }

    char buffer[PieceSize];
    while (!framer.complete()) {
        if (framer.size() > m_bounds.replyLimitBytes) {
            reply.end = ReplyEnd::TooLarge;
            break;
        }
        if (!ClientSocket1.Active() || (SockStream->EndOfStream())) {
            reply.end = ReplyEnd::ServerClosed;
            break;
        }
        const qint64 wait = std::min(progress.remainingTime(), total.remainingTime());
        if (wait <= 0 || !SockStream->WaitForData(int(std::min<qint64>(wait, INT_MAX)))) {
            if (!ClientSocket1.Active())
                reply.end = ReplyEnd::ServerClosed;
            else
                reply.end = total.hasExpired() ? ReplyEnd::TooLong : ReplyEnd::TimedOut;
            break;
        }
        const int count = SockStream->Read(buffer, PieceSize);
        if (count <= 0)
            continue; // the end of the stream is noticed above; otherwise the wait goes on
        progress.setRemainingTime(m_bounds.replyTimeoutMs);
        take(QByteArrayView(buffer, count));
    }
    reply.size = framer.size();
    if (m_sentAt.isValid())
        reply.endNs = m_sentAt.nsecsElapsed();
    if (framer.complete()) {
        reply.end = ReplyEnd::Complete;
        reply.positive = framer.isPositive();
        reply.continuation = framer.isContinuation();
        reply.firstLineSize = framer.firstLineSize();
        m_host.setReplyTime(started.elapsed());
    } else {
        endConnection(reply.end);
    }
    ReplyOutcome outcome;
    switch (reply.end) {
    case ReplyEnd::Complete:
        outcome.end = ReplyOutcome::End::Complete;
        break;
    case ReplyEnd::ServerClosed:
        outcome.end = ReplyOutcome::End::ServerClosed;
        break;
    case ReplyEnd::TimedOut:
        outcome.end = ReplyOutcome::End::TimedOut;
        break;
    case ReplyEnd::TooLong:
        outcome.end = ReplyOutcome::End::TooLong;
        break;
    case ReplyEnd::TooLarge:
        outcome.end = ReplyOutcome::End::TooLarge;
        break;
    }
    outcome.positive = reply.positive;
    outcome.continuation = reply.continuation;
    outcome.duringConnect = m_connecting;
    m_host.replyEnded(outcome);
    return reply;
}

bool Pop3Dialogue::serverHasClosed()
{
    if (!ClientSocket1.Active())
        return false;
    // A stream of its own with no time-out, so that a readable socket without application bytes
    // (a TLS record of the handshake's aftermath) does not hold this check up.
    TWinSocketStream probe(ClientSocket1, 0);
    char buffer[PieceSize];
    for (int piece = 0; piece < MostPiecesWithoutWaiting && probe.WaitForData(0); ++piece) {
        const int count = probe.Read(buffer, PieceSize);
        if (count > 0) {
            m_early.append(buffer, count);
            continue;
        }
        return probe.EndOfStream();
    }
    return false;
}

void Pop3Dialogue::watchIdle()
{
    if (!SockStream || !ClientSocket1.Active())
        return;
    TWinSocketStream probe(ClientSocket1, 0);
    char buffer[PieceSize];
    bool shown = false;
    for (int piece = 0; piece < MostPiecesWithoutWaiting && probe.WaitForData(0); ++piece) {
        const int count = probe.Read(buffer, PieceSize);
        if (count > 0) {
            if (!shown)
                m_host.appendServerBytes(ServerPrefixBytes);
            shown = true;
            m_host.appendServerBytes(QByteArrayView(buffer, count));
            // A server that sends without end between commands is bounded like a reply.
            m_unaskedBytes += count;
            if (m_unaskedBytes > m_bounds.replyLimitBytes) {
                endConnection(ReplyEnd::TooLarge);
                return;
            }
            continue;
        }
        if (probe.EndOfStream())
            endConnection(ReplyEnd::ServerClosed);
        break;
    }
}

void Pop3Dialogue::noteTls(TClientSocket& Socket)
{
    m_host.appendTranscriptLine(DialogueTexts::TlsPrefix + Socket.TlsSummary());
}

bool Pop3Dialogue::startTls(TClientSocket& Socket)
{
    SockStream->Write(DialogueTexts::StartTlsCommand.toLatin1() + ReplyFraming::LineEnd);
    m_host.appendTranscriptLine(DialogueTexts::LoginPrefix + DialogueTexts::StartTlsCommand);
    const Reply reply = gatherReply(ReplyFraming::ReplyShape::SingleLine);
    if (!reply.complete())
        return false;
    if (!reply.positive) {
        ClientSocket1.Close();
        m_host.setStatusText(DialogueTexts::StartTlsRefused);
        return false;
    }
    // Bytes after the "+OK" line came before the handshake, in clear, from whoever can write into
    // the connection; taken into the session they would pass for protected ones.
    if (reply.size > reply.firstLineSize || !m_early.isEmpty()) {
        ClientSocket1.Close();
        m_host.setStatusText(DialogueTexts::TlsFailed);
        m_host.appendTranscriptLine(DialogueTexts::TlsPrefix + DialogueTexts::BytesBeforeTls);
        return false;
    }
    try {
        Socket.StartTls();
    } catch (const SocketError& error) {
        if (error.isStopped())
            throw;
        // The socket has closed the connection: nothing more goes out, least of all the login.
        ClientSocket1.Close();
        m_host.appendTranscriptLine(DialogueTexts::TlsPrefix + error.text());
        m_host.setStatusText(DialogueTexts::TlsFailed);
        return false;
    }
    noteTls(Socket);
    return true;
}

void Pop3Dialogue::ClientSocket1Connect(TClientSocket& Socket)
{
    // Every reply until this returns belongs to the connect sequence, however it returns.
    struct Connecting
    {
        bool& flag;
        explicit Connecting(bool& f) : flag(f) { flag = true; }
        ~Connecting() { flag = false; }
    } connecting(m_connecting);
    m_loginCompleted = false;
    m_sentAt.invalidate();
    m_awaitingChallenge = false;
    m_unaskedBytes = 0;
    m_early.clear();
    m_host.setStatusText(DialogueTexts::Connected);
    SockStream.reset();
    SockStream = std::make_unique<TWinSocketStream>(Socket, m_streamTimeoutMs);
    m_host.clearTranscript();
    if (Socket.TlsActive())
        noteTls(Socket);

    try {
        const Reply greeting = gatherReply(ReplyFraming::ReplyShape::SingleLine);
        // With the connection gone there is nobody to log in to; above all, the password is not
        // sent into a connection that the server has already given up.
        if (!greeting.complete()) {
            wipeLogin();
            return;
        }
        if (Socket.tlsMode() == TlsMode::StartTls && !Socket.TlsActive()) {
            bool secured = false;
            try {
                secured = startTls(Socket);
            } catch (const SocketError& error) {
                if (error.isStopped())
                    throw;
                ClientSocket1.Close();
                m_host.setStatusText(DialogueTexts::NotConnected);
            }
            if (!secured) {
                wipeLogin();
                return;
            }
        }
        if (m_login.logIn)
            sendLoginSteps();
    } catch (...) {
        wipeLogin();
        throw;
    }
    wipeLogin();
}

void Pop3Dialogue::sendLoginSteps()
{
    try {
        SockStream->Write(QByteArray(DialogueTexts::UserCommand.toLatin1()) + m_login.login +
                          ReplyFraming::LineEnd);
        m_host.appendTranscriptLine(DialogueTexts::LoginPrefix + DialogueTexts::UserCommand +
                                    m_login.loginShown);
        const Reply loginReply = gatherReply(ReplyFraming::ReplyShape::SingleLine);
        if (!loginReply.complete())
            return;

        if (serverHasClosed()) {
            endConnection(ReplyEnd::ServerClosed);
            return;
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
        if (!passwordReply.complete())
            return;

        for (const QString& helpLine : DialogueTexts::HelpLines)
            m_host.appendTranscriptLine(helpLine);
        m_loginCompleted = true;
    } catch (const std::exception& error) {
        if (stopped(error))
            throw;
        // The login steps report only through the status line; the connection stays as it is.
        m_host.setStatusText(DialogueTexts::NotConnected);
    }
}

void Pop3Dialogue::closeAfterFailure()
{
    // A connection that has failed under a command cannot carry the next one; closing it lets the
    // Connect button open a new one instead of leaving a dead connection that looks active.
    ClientSocket1.Close();
    m_host.setStatusText(DialogueTexts::ConnectionClosed);
}

void Pop3Dialogue::btnCmdClick(const OutgoingCommand& command)
{
    if (!SockStream) {
        m_host.setStatusText(DialogueTexts::NoConnectionYet);
        return;
    }
    const bool answersChallenge = m_awaitingChallenge;
    m_awaitingChallenge = false;
    m_unaskedBytes = 0;
    Reply reply;
    try {
        if (serverHasClosed()) {
            endConnection(ReplyEnd::ServerClosed);
            return;
        }
        m_sentAt.start();
        SockStream->Write(command.bytes + ReplyFraming::LineEnd);
        m_host.appendTranscriptLine(
            DialogueTexts::CommandPrefix +
            SecretMask::commandAsShown(command.text, answersChallenge).text);
        // An answer to a challenge is no command: its reply is the next step of the exchange.
        const ReplyFraming::ReplyShape shape = answersChallenge
                                                   ? ReplyFraming::ReplyShape::SingleLine
                                                   : ReplyFraming::shapeForCommand(command.bytes);
        reply = gatherReply(shape);
    } catch (const SocketError&) {
        closeAfterFailure();
        throw;
    }
    // The reply's own last line end closes its last row; the line break that ends every
    // transcript entry then leaves an empty row, as after every complete reply.
    if (reply.endsWithLineEnd)
        m_host.appendTranscriptLine(QString());
    m_host.appendTranscriptLine(DialogueTexts::CommandDone);
    if (m_showTimes)
        m_host.appendTranscriptLine(
            DialogueTexts::commandTimes(reply.firstByteNs, reply.endNs, reply.complete()));
    m_awaitingChallenge = reply.complete() && reply.continuation;

    // The server closes the connection after its reply to QUIT; closing this side as well lets
    // the next Connect open a new session at once.
    if (reply.complete() && ClientSocket1.Active() && ReplyFraming::endsSession(command.bytes))
        endConnection(ReplyEnd::Complete);
}

void Pop3Dialogue::Disconnect()
{
    if (SockStream && ClientSocket1.Active())
        btnCmdClick({DialogueTexts::QuitCommand, DialogueTexts::QuitCommand.toLatin1()});
    if (ClientSocket1.Active())
        endConnection(ReplyEnd::Complete);
}
