#pragma once

#include <QByteArray>

// Where a POP3 reply ends, decided on the raw bytes. The client does not interpret replies; it
// only needs to know when to stop waiting for more. A single-line reply ends at its first CR LF; a
// multi-line reply at CR LF "." CR LF. The shape of a free command's reply follows from the
// command word, and a reply that begins with "-ERR" is always a single line, so a refused command
// does not keep the window waiting for a terminator that never comes.
namespace ReplyFraming {

enum class ReplyShape
{
    SingleLine,
    MultiLine
};

inline constexpr char LineEnd[] = "\r\n";
inline constexpr char MultiLineEnd[] = "\r\n.\r\n";

// SingleLine for USER, PASS, APOP, STAT, DELE, NOOP, RSET, QUIT, and for LIST or UIDL with an
// argument; MultiLine for everything else. The command word is matched without regard to letter
// case, as POP3 servers do.
ReplyShape shapeForCommand(const QByteArray& command);

// Whether the command ends the POP3 session: after its reply the server closes the connection.
bool endsSession(const QByteArray& command);

// Whether the reply gathered so far is complete. previousSize is the size the text had before the
// latest piece was appended: the terminator was not in that older part, or gathering would have
// stopped, so only the region that the new piece can complete is searched. That keeps a reply of
// many pieces linear in its size while giving the same answer as a search of the whole text.
bool isComplete(const QByteArray& gathered, qsizetype previousSize, ReplyShape shape);

} // namespace ReplyFraming
