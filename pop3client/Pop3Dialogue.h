#pragma once

#include "ReplyFraming.h"
#include "TWinSocketStream.h"

#include <QByteArray>

#include <memory>

class DialogueHost;
class TClientSocket;

// The POP3 conversation of Mailsonde: taking pieces of a reply from the blocking stream, gathering
// them until the reply is complete, the connect sequence that logs in, and the exchange of one free
// command. Every wait blocks the calling thread, which is the GUI thread: the window is meant to
// be still while the server is awaited.
//
// A reply wait also ends when no more data can come, that is when a piece is empty because the
// reply time-out has closed the connection or because the server has closed its side. What was
// gathered is then shown, the connection is closed, and the status line says so; without this the
// wait after a reply that never completes would never end. For the same reason a connection is
// closed after a socket error under a free command and after the reply to QUIT: a connection that
// cannot carry another command would otherwise still count as active, and Connect would refuse to
// open a new one.
class Pop3Dialogue
{
public:
    static constexpr int DefaultReplyWaitMs = 60000;
    static constexpr int DefaultStreamTimeoutMs = 60000;
    static constexpr int PieceSize = 1024;

    Pop3Dialogue(DialogueHost& host, TClientSocket& socket);

    Pop3Dialogue(const Pop3Dialogue&) = delete;
    Pop3Dialogue& operator=(const Pop3Dialogue&) = delete;

    // The longest wait for the connection to become readable, per piece, and the time-out given to
    // each new stream. Tests shorten both.
    void setReplyWait(int ms) { m_replyWaitMs = ms; }
    void setStreamTimeout(int ms) { m_streamTimeoutMs = ms; }

    // One wait and at most one read: the bytes read, or an empty piece when nothing came (after a
    // wait that ran out, which also closes the connection) or the server has closed its side.
    QByteArray ReadReply();

    // The connect sequence, run as the socket's OnConnect handler: greeting, "user ", "pass ",
    // help lines. A failure while the greeting is awaited passes to the caller; a failure in the
    // later steps only sets the status line.
    void ClientSocket1Connect(TClientSocket& Socket);

    // Sends the command box's text and shows the reply. Before any connection it sends nothing and
    // says so in the status line. A socket error closes the connection and passes on to the
    // caller; so does the end of the session after the reply to QUIT, without an error.
    void btnCmdClick();

    bool hasStream() const { return SockStream != nullptr; }
    void releaseStream() { SockStream.reset(); }

private:
    struct Reply
    {
        QByteArray text;
        bool complete = false;
    };

    Reply gatherReply(ReplyFraming::ReplyShape shape);
    bool noMoreDataCanCome() const;
    void closeAfterFailure();
    void appendSingleLineReply(const Reply& reply);
    void appendLoginLineSent(const QString& line);
    QString commandAsShown(const QString& command) const;

    DialogueHost& m_host;
    TClientSocket& ClientSocket1;
    std::unique_ptr<TWinSocketStream> SockStream;
    int m_replyWaitMs = DefaultReplyWaitMs;
    int m_streamTimeoutMs = DefaultStreamTimeoutMs;
};
