#include "ReplyFraming.h"

#include <algorithm>
#include <cstring>

namespace ReplyFraming {

namespace {

constexpr char MultiLineEnd[] = "\r\n.\r\n";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

struct CommandWords
{
    QByteArray word;
    bool hasArgument = false;
};

CommandWords split(QByteArrayView command)
{
    qsizetype at = 0;
    while (at < command.size() && isBlank(command[at]))
        ++at;
    const qsizetype wordStart = at;
    while (at < command.size() && !isBlank(command[at]))
        ++at;
    CommandWords parts;
    parts.word = command.sliced(wordStart, at - wordStart).toByteArray().toUpper();
    while (at < command.size()) {
        if (!isBlank(command[at])) {
            parts.hasArgument = true;
            break;
        }
        ++at;
    }
    return parts;
}

} // namespace

ReplyShape shapeForCommand(QByteArrayView command)
{
    const CommandWords parts = split(command);
    if (parts.word == "RETR" || parts.word == "TOP" || parts.word == "CAPA")
        return ReplyShape::MultiLineIfPositive;
    const bool listing = parts.word == "LIST" || parts.word == "UIDL" || parts.word == "AUTH" ||
                         parts.word == "LANG";
    if (listing && !parts.hasArgument)
        return ReplyShape::MultiLineIfPositive;
    return ReplyShape::SingleLine;
}

bool endsSession(QByteArrayView command)
{
    return split(command).word == "QUIT";
}

void ReplyFramer::takeHead(QByteArrayView piece)
{
    const int take = int(std::min<qsizetype>(qsizetype(sizeof m_head) - m_headSize, piece.size()));
    std::memcpy(m_head + m_headSize, piece.data(), size_t(take));
    m_headSize += take;
}

void ReplyFramer::keepTail(QByteArrayView piece)
{
    constexpr int capacity = int(sizeof m_tail);
    if (piece.size() >= capacity) {
        std::memcpy(m_tail, piece.data() + piece.size() - capacity, capacity);
        m_tailSize = capacity;
        return;
    }
    const int keep = std::min(m_tailSize, capacity - int(piece.size()));
    std::memmove(m_tail, m_tail + m_tailSize - keep, size_t(keep));
    std::memcpy(m_tail + keep, piece.data(), size_t(piece.size()));
    m_tailSize = keep + int(piece.size());
}

bool ReplyFramer::endsIn(QByteArrayView pattern, QByteArrayView piece) const
{
    // A match that straddles the previous pieces and this one lies within the kept tail and the
    // first bytes of the piece; every other match lies inside the piece.
    char seam[2 * sizeof m_tail];
    const int fromPiece = int(std::min<qsizetype>(pattern.size() - 1, piece.size()));
    std::memcpy(seam, m_tail, size_t(m_tailSize));
    std::memcpy(seam + m_tailSize, piece.data(), size_t(fromPiece));
    if (QByteArrayView(seam, m_tailSize + fromPiece).indexOf(pattern) >= 0)
        return true;
    return piece.indexOf(pattern) >= 0;
}

bool ReplyFramer::feed(QByteArrayView piece)
{
    if (m_complete || piece.isEmpty())
        return m_complete;
    takeHead(piece);
    if (!m_firstLineDone && endsIn(LineEnd, piece)) {
        m_firstLineDone = true;
        // The line end lies at the seam (its LF first in the piece) or inside the piece.
        const bool atSeam = m_tailSize > 0 && m_tail[m_tailSize - 1] == '\r' && piece[0] == '\n';
        m_firstLineSize = m_size + (atSeam ? 1 : piece.indexOf(LineEnd) + 2);
        const QByteArrayView head(m_head, m_headSize);
        m_positive = head.startsWith("+OK");
        m_continuation = !m_positive && head.size() >= 2 && head[0] == '+' &&
                         (head[1] == ' ' || head[1] == '\r');
        m_multiLine = m_shape == ReplyShape::MultiLineIfPositive && m_positive;
        if (!m_multiLine)
            m_complete = true;
    }
    // The terminator of an empty listing begins with the first line's own CR LF, which is still
    // within the tail and this piece, so the search here also finds it.
    if (m_multiLine && endsIn(MultiLineEnd, piece))
        m_complete = true;
    keepTail(piece);
    m_size += piece.size();
    return m_complete;
}

} // namespace ReplyFraming
