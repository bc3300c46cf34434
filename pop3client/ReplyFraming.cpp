#include "ReplyFraming.h"

#include <QByteArrayView>

namespace ReplyFraming {

namespace {

bool containsFrom(const QByteArray& text, QByteArrayView pattern, qsizetype previousSize)
{
    const qsizetype from = qMax<qsizetype>(0, previousSize - (pattern.size() - 1));
    return text.indexOf(pattern, from) >= 0;
}

QByteArray commandWord(const QByteArray& command)
{
    const qsizetype blank = command.indexOf(' ');
    return (blank < 0 ? command : command.left(blank)).toUpper();
}

} // namespace

ReplyShape shapeForCommand(const QByteArray& command)
{
    const QByteArray word = commandWord(command);
    const qsizetype blank = command.indexOf(' ');
    const QByteArray argument = blank < 0 ? QByteArray() : command.mid(blank + 1).trimmed();

    static const QByteArray singleLineWords[] = {"USER", "PASS", "APOP", "STAT",
                                                 "DELE", "NOOP", "RSET", "QUIT"};
    for (const QByteArray& singleLineWord : singleLineWords) {
        if (word == singleLineWord)
            return ReplyShape::SingleLine;
    }
    if ((word == "LIST" || word == "UIDL") && !argument.isEmpty())
        return ReplyShape::SingleLine;
    return ReplyShape::MultiLine;
}

bool endsSession(const QByteArray& command)
{
    return commandWord(command) == "QUIT";
}

bool isComplete(const QByteArray& gathered, qsizetype previousSize, ReplyShape shape)
{
    if (shape == ReplyShape::SingleLine || gathered.startsWith("-ERR"))
        return containsFrom(gathered, LineEnd, previousSize);
    return containsFrom(gathered, MultiLineEnd, previousSize);
}

} // namespace ReplyFraming
