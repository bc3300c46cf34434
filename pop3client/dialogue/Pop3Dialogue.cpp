#include "Pop3Dialogue.h"

#include "DialogueHost.h"
#include "DialogueTexts.h"
#include "ResponseCodes.h"
#include "SecretMask.h"
#include "SocketError.h"
#include "TClientSocket.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QStringDecoder>

#include <algorithm>
#include <climits>
#include <exception>

namespace {

// How much an idle watch or a check before a write reads at once, so that a server that sends
// without end cannot keep the worker from the user's next request.
constexpr int MostPiecesWithoutWaiting = 64;

const QByteArray ServerPrefixBytes = DialogueTexts::ServerPrefix.toLatin1();

// How much of a reply's first line is kept for its response code, and how much of a capability
// list: more than any server's, far less than a reply may hold.
constexpr qsizetype FirstLineKept = 1024;
constexpr qsizetype CapabilitiesKept = 64 * 1024;
// The most of a held reply (a challenge): SASL challenges are a few hundred bytes.
constexpr qsizetype MostHeld = 16 * 1024;

// Overwrites a buffer that held a secret before it is freed.
void wipe(QByteArray& bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

// The command's word in upper case, after any blanks or tabs, as a server reads it.
QByteArray commandWord(const QByteArray& command)
{
    const QByteArray line = command.simplified();
    const qsizetype blank = line.indexOf(' ');
    return (blank < 0 ? line : line.left(blank)).toUpper();
}

// A challenge line ("+ " and base64) as the transcript shows it: as received, and its decoded text
// in brackets when that is printable UTF-8. Nothing when the line is not a challenge in plain
// ASCII, which is then shown as the bytes came.
std::optional<QString> challengeAsShown(QByteArrayView reply)
{
    QByteArrayView line = reply;
    if (line.endsWith("\r\n"))
        line.chop(2);
    else if (line.endsWith('\n'))
        line.chop(1);
    if (!line.startsWith('+') || line.startsWith("+OK"))
        return std::nullopt;
    for (const char c : line) {
        if (c < ' ' || c > '~')
            return std::nullopt;
    }
    QString shown = QString::fromLatin1(line);
    const QByteArrayView data = line.size() > 2 ? line.sliced(2) : QByteArrayView();
    const auto decoded =
        QByteArray::fromBase64Encoding(data.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!data.isEmpty() && decoded && !decoded.decoded.isEmpty()) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8(decoded.decoded);
        bool printable = !utf8.hasError();
        for (const QChar c : text)
            printable = printable && c.isPrint();
        if (printable)
            shown += QStringLiteral("  [%1]").arg(text);
    }
    return shown;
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
        m_host.setStatusText(m_host.wording(DialogueTexts::ConnectionClosed));
        break;
    case ReplyEnd::TimedOut:
        m_host.setStatusText(
            m_host.wording(DialogueTexts::ReplyTimedOutFormat).arg(m_bounds.replyTimeoutMs));
        break;
    case ReplyEnd::TooLong:
        m_host.setStatusText(
            m_host.wording(DialogueTexts::ReplyTooLongFormat).arg(m_bounds.replyTotalMs));
        break;
    case ReplyEnd::TooLarge:
        m_host.setStatusText(
            m_host.wording(DialogueTexts::ReplyTooLargeFormat).arg(m_bounds.replyLimitBytes));
        break;
    }
}

Pop3Dialogue::Reply Pop3Dialogue::gatherReply(ReplyFraming::ReplyShape shape)
{
    return gatherReply(shape, Keep());
}

Pop3Dialogue::Reply Pop3Dialogue::gatherReply(ReplyFraming::ReplyShape shape, Keep keep)
{
    ReplyFraming::ReplyFramer framer(shape);
    QElapsedTimer started;
    started.start();
    const QDeadlineTimer total(m_bounds.replyTotalMs);
    QDeadlineTimer progress(m_bounds.replyTimeoutMs);

    Reply reply;
    reply.held = keep.hold;
    bool firstLineDone = false;
    const auto take = [&](QByteArrayView piece) {
        if (framer.size() == 0 && m_sentAt.isValid())
            reply.firstByteNs = m_sentAt.nsecsElapsed();
        if (!firstLineDone) {
            const qsizetype lineEnd = piece.indexOf('\n');
            const QByteArrayView head = lineEnd < 0 ? piece : piece.first(lineEnd + 1);
            reply.firstLine += head.first(std::min(
                head.size(), std::max<qsizetype>(0, FirstLineKept - reply.firstLine.size())));
            firstLineDone = lineEnd >= 0;
        }
        const qsizetype keptNow =
            std::min(piece.size(), std::max<qsizetype>(0, keep.keepLimit - reply.kept.size()));
        reply.kept += piece.first(keptNow);
        if (reply.held && framer.size() + piece.size() > MostHeld) {
            // Too large for a challenge: shown as it came, like any other reply, all of it.
            m_host.appendServerBytes(ServerPrefixBytes);
            m_host.appendServerBytes(reply.kept);
            m_host.appendServerBytes(piece.sliced(keptNow));
            reply.held = false;
        } else if (!reply.held) {
            if (framer.size() == 0)
                m_host.appendServerBytes(ServerPrefixBytes);
            m_host.appendServerBytes(piece);
        }
        framer.feed(piece);
        reply.endsWithLineEnd = piece.endsWith('\n');
    };
    if (keep.hold)
        keep.keepLimit = std::max(keep.keepLimit, MostHeld);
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
        if (!reply.held)
            explainCode(reply);
    } else {
        // What came of a held reply is shown before the connection is given up.
        if (reply.held)
            showHeld(reply);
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

void Pop3Dialogue::showHeld(Reply& reply)
{
    if (!reply.held)
        return;
    reply.held = false;
    if (const std::optional<QString> shown = challengeAsShown(reply.kept)) {
        m_host.appendTranscriptLine(DialogueTexts::ServerPrefix + *shown);
    } else {
        m_host.appendServerBytes(ServerPrefixBytes);
        m_host.appendServerBytes(reply.kept);
    }
    if (reply.complete())
        explainCode(reply);
}

bool Pop3Dialogue::readCapabilities()
{
    SockStream->Write(DialogueTexts::CapaCommand.toLatin1() + ReplyFraming::LineEnd);
    m_host.appendTranscriptLine(DialogueTexts::LoginPrefix + DialogueTexts::CapaCommand);
    const Reply reply =
        gatherReply(ReplyFraming::ReplyShape::MultiLineIfPositive, {CapabilitiesKept, false});
    if (!reply.complete())
        return false;
    if (reply.positive)
        m_capabilities = Pop3Capabilities::fromReply(reply.kept);
    return true;
}

void Pop3Dialogue::explainCode(const Reply& reply)
{
    m_lastExplanation = ResponseCodes::explanation(
        reply.firstLine,
        m_capabilities ? m_capabilities->loginDelaySeconds() : std::optional<int>(),
        [this](const QString& text) { return m_host.wording(text); });
    if (m_lastExplanation.isEmpty())
        return;
    m_host.appendTranscriptLine(m_lastExplanation);
    m_host.setStatusText(m_lastExplanation);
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
        m_host.setStatusText(m_host.wording(DialogueTexts::StartTlsRefused));
        return false;
    }
    // Bytes after the "+OK" line came before the handshake, in clear, from whoever can write into
    // the connection; taken into the session they would pass for protected ones.
    if (reply.size > reply.firstLineSize || !m_early.isEmpty()) {
        ClientSocket1.Close();
        m_host.setStatusText(m_host.wording(DialogueTexts::TlsFailed));
        m_host.appendTranscriptLine(DialogueTexts::TlsPrefix +
                                    m_host.wording(DialogueTexts::BytesBeforeTls));
        return false;
    }
    try {
        Socket.StartTls();
    } catch (const SocketError& error) {
        if (error.isStopped())
            throw;
        // The socket has closed the connection: nothing more goes out, least of all the login.
        ClientSocket1.Close();
        m_host.appendTranscriptLine(DialogueTexts::TlsPrefix + m_host.errorWording(error));
        m_host.setStatusText(m_host.wording(DialogueTexts::TlsFailed));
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
    m_sentAt.invalidate();
    m_awaitingChallenge = false;
    m_unaskedBytes = 0;
    m_early.clear();
    m_host.setStatusText(m_host.wording(DialogueTexts::Connected));
    SockStream.reset();
    SockStream = std::make_unique<TWinSocketStream>(Socket, m_streamTimeoutMs);
    m_host.clearTranscript();
    if (Socket.TlsActive())
        noteTls(Socket);

    m_greeting.clear();
    m_capabilities.reset();
    m_loginOutcome = LoginOutcome::NotTried;
    try {
        const Reply greeting = gatherReply(ReplyFraming::ReplyShape::SingleLine);
        // With the connection gone there is nobody to log in to; above all, the password is not
        // sent into a connection that the server has already given up.
        if (!greeting.complete()) {
            wipeLogin();
            return;
        }
        m_greeting = greeting.firstLine;
        // Auto chooses by what the server offers, so it asks before anything else.
        const bool askCapabilities = m_login.logIn && m_login.method == LoginMethod::Auto;
        if (askCapabilities && !readCapabilities()) {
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
                m_host.setStatusText(m_host.wording(DialogueTexts::NotConnected));
            }
            if (!secured) {
                wipeLogin();
                return;
            }
            // What the server offers may change with TLS: the list from before is not trusted.
            m_capabilities.reset();
            if (askCapabilities && !readCapabilities()) {
                wipeLogin();
                return;
            }
        }
        if (m_login.logIn)
            runLogin(Socket);
    } catch (...) {
        wipeLogin();
        throw;
    }
    wipeLogin();
}

void Pop3Dialogue::closeAfterFailure()
{
    // A connection that has failed under a command cannot carry the next one; closing it lets the
    // Connect button open a new one instead of leaving a dead connection that looks active.
    ClientSocket1.Close();
    m_host.setStatusText(m_host.wording(DialogueTexts::ConnectionClosed));
}

void Pop3Dialogue::btnCmdClick(const OutgoingCommand& command)
{
    if (!SockStream) {
        m_host.setStatusText(m_host.wording(DialogueTexts::NoConnectionYet));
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
        // A CAPA typed or clicked is read as well as shown, for what the login delay says.
        const QByteArray word = commandWord(command.bytes);
        const bool asksCapabilities = !answersChallenge && word == "CAPA";
        // A typed AUTH exchange shows its challenges decoded, as the login does.
        const bool mayBeChallenged =
            shape == ReplyFraming::ReplyShape::SingleLine && (answersChallenge || word == "AUTH");
        reply = gatherReply(shape, {asksCapabilities ? CapabilitiesKept : 0, mayBeChallenged});
        showHeld(reply);
        if (asksCapabilities && reply.complete() && reply.positive)
            m_capabilities = Pop3Capabilities::fromReply(reply.kept);
    } catch (const SocketError&) {
        closeAfterFailure();
        throw;
    }
    // The reply's own last line end closes its last row; the line break that ends every
    // transcript entry then leaves an empty row, as after every complete reply.
    if (reply.endsWithLineEnd)
        m_host.appendTranscriptLine(QString());
    m_host.appendTranscriptLine(m_host.wording(DialogueTexts::CommandDone));
    if (m_showTimes)
        m_host.appendTranscriptLine(DialogueTexts::commandTimes(
            reply.firstByteNs, reply.endNs, reply.complete(),
            [this](const QString& text) { return m_host.wording(text); }));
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
