#include "SecretMask.h"

#include <QList>

namespace SecretMask {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

qsizetype skipBlanks(const QString& text, qsizetype at)
{
    while (at < text.size() && isBlank(text.at(at)))
        ++at;
    return at;
}

qsizetype skipWord(const QString& text, qsizetype at)
{
    while (at < text.size() && !isBlank(text.at(at)))
        ++at;
    return at;
}

Shown maskedFrom(const QString& command, qsizetype secretStart)
{
    if (secretStart >= command.size())
        return {command, false};
    return {command.left(secretStart) + maskFor(command.mid(secretStart)), true};
}

} // namespace

QString maskFor(const QString& secret)
{
    return QString(secret.toUcs4().size(), QChar(u'*'));
}

Shown commandAsShown(const QString& command, bool answersChallenge)
{
    if (answersChallenge)
        return maskedFrom(command, 0);

    const qsizetype wordStart = skipBlanks(command, 0);
    const qsizetype wordEnd = skipWord(command, wordStart);
    const QString word = command.mid(wordStart, wordEnd - wordStart).toUpper();
    const qsizetype firstArgument = skipBlanks(command, wordEnd);
    if (word == u"PASS")
        return maskedFrom(command, firstArgument);
    if (word == u"AUTH" || word == u"APOP") {
        // The mechanism or the mailbox name is shown; what follows it is the secret.
        const qsizetype secondArgument = skipBlanks(command, skipWord(command, firstArgument));
        return maskedFrom(command, secondArgument);
    }
    return {command, false};
}

} // namespace SecretMask
