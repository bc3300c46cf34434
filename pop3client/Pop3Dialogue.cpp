#include "Pop3Dialogue.h"

#include "DialogueHost.h"
#include "DialogueTexts.h"
#include "SocketError.h"
#include "TClientSocket.h"
#include "TranscriptText.h"

#include <exception>

namespace {

// One "*" per character that the user typed, counting characters outside the basic plane once.
QString maskFor(const QString& secret)
{
    return QString(secret.toUcs4().size(), QChar(u'*'));
}

// Overwrites a buffer that held a password before it is freed, so that the secret does not stay
// behind in released memory longer than the exchange needs it.
void wipe(QByteArray& bytes)
{
    bytes.fill('\0');
}

} // namespace

Pop3Dialogue::Pop3Dialogue(DialogueHost& host, TClientSocket& socket)
    : m_host(host), ClientSocket1(socket)
{
}

QByteArray Pop3Dialogue::ReadReply()
{
    if (!SockStream->WaitForData(m_replyWaitMs)) {
        ClientSocket1.Close();
        return {};
    }
    char buffer[PieceSize];
    const int count = SockStream->Read(buffer, PieceSize);
    if (count <= 0)
        return {};
    return QByteArray(buffer, count);
}

bool Pop3Dialogue::noMoreDataCanCome() const
{
    return !ClientSocket1.Active() || SockStream->EndOfStream();
}

Pop3Dialogue::Reply Pop3Dialogue::gatherReply(ReplyFraming::ReplyShape shape)
{
    Reply reply;
    for (;;) {
        const qsizetype previousSize = reply.text.size();
        const QByteArray piece = ReadReply();
        if (piece.isEmpty()) {
            if (noMoreDataCanCome()) {
                ClientSocket1.Close();
                m_host.setStatusText(DialogueTexts::ConnectionClosed);
                return reply;
            }
            // A read that did not finish within the stream's time-out while the connection is
            // still open: the reply may yet come, so wait again.
            continue;
        }
        reply.text += piece;
        if (ReplyFraming::isComplete(reply.text, previousSize, shape)) {
            reply.complete = true;
            return reply;
        }
    }
}

void Pop3Dialogue::appendSingleLineReply(const Reply& reply)
{
    // A complete reply loses its closing CR LF. An incomplete one is shown whole, since its last
    // two bytes are data rather than a line end.
    if (reply.complete) {
        m_host.appendTranscriptLine(DialogueTexts::ServerPrefix +
                                    transcriptText(QByteArrayView(reply.text).chopped(2)));
    } else if (!reply.text.isEmpty()) {
        m_host.appendTranscriptLine(DialogueTexts::ServerPrefix + transcriptText(reply.text));
    }
}

void Pop3Dialogue::ClientSocket1Connect(TClientSocket& Socket)
{
    m_host.setStatusText(DialogueTexts::Connected);
    SockStream.reset();
    SockStream = std::make_unique<TWinSocketStream>(Socket, m_streamTimeoutMs);
    m_host.clearTranscript();

    const Reply greeting = gatherReply(ReplyFraming::ReplyShape::SingleLine);
    appendSingleLineReply(greeting);
    // With the connection gone there is nobody to log in to; above all, the password is not sent
    // into a connection that the server has already given up.
    if (!greeting.complete)
        return;

    const QString loginLine = DialogueTexts::UserCommand + m_host.loginText();
    try {
        SockStream->Write(loginLine.toUtf8() + ReplyFraming::LineEnd);
        m_host.appendTranscriptLine(DialogueTexts::LoginPrefix + loginLine);
        const Reply loginReply = gatherReply(ReplyFraming::ReplyShape::SingleLine);
        appendSingleLineReply(loginReply);
        if (!loginReply.complete)
            return;

        const QString password = m_host.passwordText();
        QByteArray passwordLine = DialogueTexts::PassCommand.toUtf8();
        QByteArray passwordBytes = password.toUtf8();
        passwordLine += passwordBytes;
        passwordLine += ReplyFraming::LineEnd;
        wipe(passwordBytes);
        try {
            SockStream->Write(passwordLine);
        } catch (...) {
            wipe(passwordLine);
            throw;
        }
        wipe(passwordLine);
        m_host.appendTranscriptLine(DialogueTexts::LoginPrefix + DialogueTexts::PassCommand +
                                    maskFor(password));
        const Reply passwordReply = gatherReply(ReplyFraming::ReplyShape::SingleLine);
        appendSingleLineReply(passwordReply);
        if (!passwordReply.complete)
            return;

        for (const QString& helpLine : DialogueTexts::HelpLines)
            m_host.appendTranscriptLine(helpLine);
    } catch (const std::exception&) {
        // The login steps report only through the status line; the connection stays as it is.
        m_host.setStatusText(DialogueTexts::NotConnected);
    }
}

QString Pop3Dialogue::commandAsShown(const QString& command) const
{
    // A password typed as a free command is masked like the one from the password box.
    const qsizetype blank = command.indexOf(u' ');
    if (blank >= 0 && command.left(blank).compare(QStringLiteral("PASS"), Qt::CaseInsensitive) == 0)
        return command.left(blank + 1) + maskFor(command.mid(blank + 1));
    return command;
}

void Pop3Dialogue::closeAfterFailure()
{
    // A connection that has failed under a command cannot carry the next one; closing it lets the
    // Connect button open a new one instead of leaving a dead connection that looks active.
    ClientSocket1.Close();
    m_host.setStatusText(DialogueTexts::ConnectionClosed);
}

void Pop3Dialogue::btnCmdClick()
{
    if (!SockStream) {
        m_host.setStatusText(DialogueTexts::NoConnectionYet);
        return;
    }
    const QString command = m_host.commandText();
    const QByteArray commandBytes = command.toUtf8();
    try {
        SockStream->Write(commandBytes + ReplyFraming::LineEnd);
    } catch (const SocketError&) {
        closeAfterFailure();
        throw;
    }
    m_host.appendTranscriptLine(DialogueTexts::CommandPrefix + commandAsShown(command));

    Reply reply;
    try {
        reply = gatherReply(ReplyFraming::shapeForCommand(commandBytes));
    } catch (const SocketError&) {
        closeAfterFailure();
        throw;
    }
    if (reply.complete || !reply.text.isEmpty())
        m_host.appendTranscriptLine(DialogueTexts::ServerPrefix + transcriptText(reply.text));
    m_host.appendTranscriptLine(DialogueTexts::CommandDone);

    // The server closes the connection after its reply to QUIT; closing this side as well lets
    // the next Connect open a new session at once.
    if (reply.complete && ClientSocket1.Active() && ReplyFraming::endsSession(commandBytes)) {
        ClientSocket1.Close();
        m_host.setStatusText(DialogueTexts::ConnectionClosed);
    }
}
