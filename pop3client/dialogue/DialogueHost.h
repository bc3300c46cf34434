#pragma once

#include <QByteArrayView>
#include <QString>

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
};
