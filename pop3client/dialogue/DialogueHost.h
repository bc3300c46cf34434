#pragma once

#include "ApplicationError.h"

#include <QByteArrayView>
#include <QString>

// How one reply that the dialogue waited for came to an end.
struct ReplyOutcome
{
    enum class End
    {
        Complete,
        // The server ended its side, or the connection was gone, before the reply was whole.
        ServerClosed,
        // One of the three bounds of a reply wait ended it.
        TimedOut,
        TooLong,
        TooLarge
    };
    End end = End::Complete;
    // A complete reply that begins with "+OK".
    bool positive = false;
    // A complete "+ " reply by which the server asks for the next line of an exchange.
    bool continuation = false;
    // Whether the reply belongs to the connect sequence (greeting, STLS, login) rather than to a
    // command.
    bool duringConnect = false;

    bool boundReached() const
    {
        return end == End::TimedOut || end == End::TooLong || end == End::TooLarge;
    }
};

// What the POP3 dialogue writes for the user to see: transcript lines of its own, the server's
// bytes as they arrive, the status line and the time a reply took. The dialogue runs on the
// socket's worker thread, so an implementation must be callable from that thread; the window's
// own implementation queues everything for the GUI thread. The texts the dialogue sends are given
// to it with each request rather than read from the boxes here, since the boxes belong to the GUI
// thread and may change while a request is in flight.
class DialogueHost
{
public:
    virtual ~DialogueHost() = default;

    // Adds one line of the program's own; a server row that is still open is closed first.
    virtual void appendTranscriptLine(const QString& line) = 0;
    // Adds raw bytes to the transcript as they came; CR LF ends a row. May block for a while when
    // the window has fallen behind, which keeps the bytes in flight bounded.
    virtual void appendServerBytes(QByteArrayView bytes) = 0;
    virtual void clearTranscript() = 0;
    virtual void setStatusText(const QString& text) = 0;
    virtual void setReplyTime(qint64 milliseconds) = 0;
    // Told after every reply wait, after what the reply brought has been appended. The window
    // shows the reply and needs nothing more; a host that judges the session as a whole (batch
    // mode, whose exit status says how it went) counts them.
    virtual void replyEnded(const ReplyOutcome& outcome) { (void)outcome; }
    // The form in which the dialogue's own words (its status texts, the help lines, the end of a
    // command) are written: as they stand, which is what a host that writes files keeps, or in
    // the user's language for a host that shows them in a window. The number a text may hold is
    // put in after this, so a translation keeps the placeholder.
    virtual QString wording(const QString& text) const { return text; }
    // An error's text in the same form: as written, or with the program's own words of it in the
    // user's language.
    virtual QString errorWording(const ApplicationError& error) const { return error.text(); }
};
