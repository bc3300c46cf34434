#pragma once

#include "LoginMethod.h"
#include "Pop3Capabilities.h"
#include "ReplyBounds.h"
#include "ReplyFraming.h"
#include "TWinSocketStream.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <memory>
#include <optional>

class DialogueHost;
class SaslMechanism;
class TClientSocket;

// What the connect sequence sends, taken from the window when Connect was pressed. The password
// bytes are overwritten once they have been sent (or once the sequence ends without sending
// them), so the secret does not stay behind in memory longer than the exchange needs it. For the
// OAuth methods the password field holds the access token: one secret field, whatever the
// method, so that no path can forget to wipe a second one.
struct LoginSettings
{
    bool logIn = true;
    LoginMethod method = LoginMethod::User;
    QString loginShown;
    QByteArray login;
    QByteArray password;
    qsizetype passwordLength = 0;
    // The host as typed into the box, which OAUTHBEARER names to the server.
    QString hostShown;
    // SCRAM's client nonce; empty for a fresh random one. Tests fix it to replay a published
    // exchange byte for byte.
    QByteArray clientNonce;
};

// One free command: its text as typed (for the transcript, masked there) and its bytes in the
// chosen character set, without the line end.
struct OutgoingCommand
{
    QString text;
    QByteArray bytes;
};

// The POP3 conversation of Mailsonde: taking pieces of a reply from the blocking stream and
// showing them as they come, the connect sequence (TLS, greeting, capabilities, the login by the
// chosen method), the exchange of one free command, and Disconnect. The login methods live in
// Pop3DialogueLogin.cpp: the choice of method (LoginChoice), the user/pass pair, APOP and the
// AUTH exchange of each SASL mechanism (SaslMechanism), which never falls back to another method.
// It runs on the socket's worker thread; the window sees it only through DialogueHost, and a stop
// from the GUI thread reaches it as a SocketError from the socket (TClientSocket::Interrupt), which
// passes to the caller.
//
// Each reply wait is bounded three ways (ReplyBounds): no byte for the reply time-out, longer than
// the total time, larger than the size limit. Each closes the connection and says so in the
// status line; so does the end of the stream, since a reply that can no longer complete would
// otherwise be awaited for ever. Whatever arrived is shown before the wait ends.
//
// Nothing of a reply is kept: its bytes go to the transcript as they come, and ReplyFramer keeps
// only the few bytes that it needs to find the end, so a reply of any size costs constant memory
// here. The few replies whose words matter to the client (the greeting's timestamp, the capability
// list, a challenge) are kept up to a small bound beside being shown. A response code in brackets
// at the start of a reply is explained in a line of its own and in the status line.
class Pop3Dialogue
{
public:
    static constexpr int DefaultStreamTimeoutMs = 60000;
    static constexpr int PieceSize = 1024;

    Pop3Dialogue(DialogueHost& host, TClientSocket& socket);
    ~Pop3Dialogue();

    Pop3Dialogue(const Pop3Dialogue&) = delete;
    Pop3Dialogue& operator=(const Pop3Dialogue&) = delete;

    void setBounds(const ReplyBounds& bounds) { m_bounds = bounds; }
    const ReplyBounds& bounds() const { return m_bounds; }
    // The time-out given to each new stream: the longest wait for one started read or write.
    void setStreamTimeout(int ms) { m_streamTimeoutMs = ms; }

    // What the next connect sequence sends; taken over by it.
    void setLogin(LoginSettings settings);
    // Whether each command's end line is followed by a line with the time from sending it to the
    // reply's first byte and to its end.
    void setShowTimes(bool show) { m_showTimes = show; }

    // The connect sequence, run as the socket's OnConnect handler. A failure while the greeting
    // is awaited passes to the caller; a socket failure in the login steps only sets the status
    // line. With STLS, a refusal or a failed handshake closes the connection before anything
    // else is sent.
    void ClientSocket1Connect(TClientSocket& Socket);

    // Sends the command and shows the reply. Before any connection it sends nothing and says so
    // in the status line. A socket error closes the connection and passes on to the caller; the
    // end of the session after the reply to QUIT closes it too, without an error.
    void btnCmdClick(const OutgoingCommand& command);

    // Sends QUIT, shows its reply and closes the connection.
    void Disconnect();

    // Shows what the server sends while no command is in flight, and closes the connection when
    // the server has closed its side, so that the next Connect opens a new one, or when more has
    // come unasked since the last command than a reply may hold. Never waits.
    void watchIdle();

    // Whether the server has closed its side of the open connection. Never waits; bytes that
    // came meanwhile are kept as the beginning of the next reply.
    bool serverHasClosed();

    bool hasStream() const { return SockStream != nullptr; }
    void releaseStream() { SockStream.reset(); }
    // Whether the last reply was a "+ " challenge, so that the next line answers it.
    bool awaitingChallenge() const { return m_awaitingChallenge; }
    // How the login of the last connect sequence ended: not tried (no login asked for, or the
    // connection ended before it), accepted by the server, or not (refused, cancelled, or no
    // method could be used on the connection). Scripts tell a failed login by it.
    enum class LoginOutcome
    {
        NotTried,
        Accepted,
        Failed
    };
    LoginOutcome loginOutcome() const { return m_loginOutcome; }
    // What the last CAPA of this connection listed, or nothing.
    const std::optional<Pop3Capabilities>& capabilities() const { return m_capabilities; }

private:
    enum class ReplyEnd
    {
        Complete,
        ServerClosed,
        TimedOut,
        TooLong,
        TooLarge
    };
    // What of a reply is kept besides showing it: up to keepLimit bytes, and with hold the reply
    // is not shown as it comes but left to the caller (showHeld), so that a challenge can be shown
    // with its decoded text on the same row. A held reply that grows past the bound is shown after
    // all, as it came.
    struct Keep
    {
        qsizetype keepLimit = 0;
        bool hold = false;
    };
    struct Reply
    {
        ReplyEnd end = ReplyEnd::Complete;
        bool positive = false;
        bool continuation = false;
        qint64 size = 0;
        qint64 firstLineSize = 0;
        bool endsWithLineEnd = false;
        // From the command's send to the first byte of the reply (-1 when none came) and to the
        // end of the wait; -1 outside a command.
        qint64 firstByteNs = -1;
        qint64 endNs = -1;
        // The first line, up to a bound, for its response code; and the bytes kept.
        QByteArray firstLine;
        QByteArray kept;
        bool held = false;
        bool complete() const { return end == ReplyEnd::Complete; }
    };

    Reply gatherReply(ReplyFraming::ReplyShape shape);
    Reply gatherReply(ReplyFraming::ReplyShape shape, Keep keep);
    void showHeld(Reply& reply);
    void explainCode(const Reply& reply);
    void endConnection(ReplyEnd end);
    bool readCapabilities();
    void runLogin(TClientSocket& Socket);
    bool sendLoginSteps();
    bool sendApop(const QByteArray& timestamp);
    bool runSasl(SaslMechanism& mechanism, LoginMethod method);
    void sendLoginLine(const QByteArray& bytes, const QString& shown);
    void loginRefused(LoginMethod method, const Reply& reply);
    void loginFailed(const QString& reason);
    bool startTls(TClientSocket& Socket);
    void noteTls(TClientSocket& Socket);
    void closeAfterFailure();
    void wipeLogin();

    DialogueHost& m_host;
    TClientSocket& ClientSocket1;
    std::unique_ptr<TWinSocketStream> SockStream;
    ReplyBounds m_bounds;
    int m_streamTimeoutMs = DefaultStreamTimeoutMs;
    LoginSettings m_login;
    QByteArray m_early;
    qint64 m_unaskedBytes = 0;
    bool m_awaitingChallenge = false;
    bool m_showTimes = false;
    bool m_connecting = false;
    // Started as a command is sent; invalid during the connect sequence.
    QElapsedTimer m_sentAt;
    QByteArray m_greeting;
    std::optional<Pop3Capabilities> m_capabilities;
    QString m_lastExplanation;
    LoginOutcome m_loginOutcome = LoginOutcome::NotTried;
};
