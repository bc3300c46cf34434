#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Where a POP3 reply ends, decided on the raw bytes as they arrive. The client does not interpret
// replies; it only needs to know when to stop waiting for more. POP3 and its extensions define a
// multi-line positive reply for a short list of commands only: RETR, TOP, CAPA, and LIST, UIDL,
// AUTH and LANG without an argument. Such a reply ends at CR LF "." CR LF. Every other reply ends
// at its first CR LF: a "-ERR", a "+ " continuation of an AUTH exchange, and the positive reply of
// every other command. A table of single-line commands instead would leave every command it does
// not know (STLS, UTF8, XTND, an AUTH answer) waiting for a terminator that never comes.
//
// The framer keeps no copy of the reply: only the first few bytes (to tell "+OK" from the rest)
// and the last four (a terminator may be split across pieces), so a reply of any size is framed
// in constant memory and in time linear in its size.
namespace ReplyFraming {

enum class ReplyShape
{
    // The reply ends at the first CR LF, whatever it says.
    SingleLine,
    // A "+OK" reply runs to CR LF "." CR LF; any other first line ends the reply.
    MultiLineIfPositive
};

inline constexpr char LineEnd[] = "\r\n";

// The shape of the reply to a command as sent (its bytes, without the line end). The command word
// is matched without regard to letter case and may follow blanks or tabs, as servers read it.
ReplyShape shapeForCommand(QByteArrayView command);

// Whether the command ends the POP3 session: after its reply the server closes the connection.
bool endsSession(QByteArrayView command);

class ReplyFramer
{
public:
    explicit ReplyFramer(ReplyShape shape = ReplyShape::SingleLine) : m_shape(shape) {}

    // Takes the next piece of the reply and tells whether the reply is complete now. Bytes that
    // came in the same piece after the reply's end belong to it; nothing may be fed afterwards.
    bool feed(QByteArrayView piece);

    bool complete() const { return m_complete; }
    qint64 size() const { return m_size; }
    // Known once the first line is complete.
    bool firstLineComplete() const { return m_firstLineDone; }
    // A "+ " line (or a lone "+") by which the server asks for the next line of an exchange.
    bool isContinuation() const { return m_firstLineDone && m_continuation; }
    bool isPositive() const { return m_firstLineDone && m_positive; }
    // The size of the first line with its CR LF, once it is complete.
    qint64 firstLineSize() const { return m_firstLineSize; }

private:
    void takeHead(QByteArrayView piece);
    void keepTail(QByteArrayView piece);
    bool endsIn(QByteArrayView pattern, QByteArrayView piece) const;

    ReplyShape m_shape;
    bool m_firstLineDone = false;
    bool m_multiLine = false;
    bool m_positive = false;
    bool m_continuation = false;
    bool m_complete = false;
    qint64 m_size = 0;
    qint64 m_firstLineSize = 0;
    // The reply's first bytes, up to three, and its last bytes, up to four.
    char m_head[3] = {};
    int m_headSize = 0;
    char m_tail[4] = {};
    int m_tailSize = 0;
};

} // namespace ReplyFraming
