#include "ResponseCodes.h"

#include <QByteArray>

namespace ResponseCodes {

namespace {

// The code in brackets right after the status word, upper-cased; empty when there is none.
QByteArray codeOf(QByteArrayView line)
{
    qsizetype at = 0;
    if (line.startsWith("+OK"))
        at = 3;
    else if (line.startsWith("-ERR"))
        at = 4;
    else
        return {};
    while (at < line.size() && line.at(at) == ' ')
        ++at;
    if (at >= line.size() || line.at(at) != '[')
        return {};
    const qsizetype close = line.indexOf(']', at);
    if (close < 0)
        return {};
    return line.sliced(at + 1, close - at - 1).toByteArray().trimmed().toUpper();
}

bool isCode(const QByteArray& code, QByteArrayView family)
{
    return code == family || code.startsWith(family.toByteArray() + '/');
}

} // namespace

QString explanation(QByteArrayView replyLine, std::optional<int> loginDelaySeconds,
                    const DialogueTexts::Wording& words)
{
    const QByteArray code = codeOf(replyLine);
    if (code.isEmpty())
        return {};
    QString meaning;
    if (isCode(code, "SYS/TEMP"))
        meaning = words(DialogueTexts::marked(QT_TRANSLATE_NOOP(
            "DialogueTexts", "a passing problem on the server's side; the same login may "
                             "succeed later")));
    else if (isCode(code, "SYS/PERM"))
        meaning = words(DialogueTexts::marked(QT_TRANSLATE_NOOP(
            "DialogueTexts", "a lasting problem on the server's side; trying again will not "
                             "help until the server is put right")));
    else if (isCode(code, "AUTH"))
        meaning = words(DialogueTexts::marked(QT_TRANSLATE_NOOP(
            "DialogueTexts", "the server refused the credentials themselves: the login, "
                             "password or token is wrong or not allowed to log in")));
    else if (isCode(code, "IN-USE"))
        meaning = words(DialogueTexts::marked(QT_TRANSLATE_NOOP(
            "DialogueTexts", "the mailbox is in use by another session, which holds its lock")));
    else if (isCode(code, "LOGIN-DELAY"))
        meaning =
            loginDelaySeconds
                ? words(DialogueTexts::marked(QT_TRANSLATE_NOOP(
                            "DialogueTexts", "the server allows a login only every %1 seconds")))
                      .arg(*loginDelaySeconds)
                : words(DialogueTexts::marked(QT_TRANSLATE_NOOP(
                      "DialogueTexts", "the server allows a login only at intervals; wait "
                                       "before the next one")));
    else if (isCode(code, "UTF8"))
        meaning = words(DialogueTexts::marked(QT_TRANSLATE_NOOP(
            "DialogueTexts", "the mailbox needs UTF-8 mode: send the UTF8 command before "
                             "logging in")));
    else
        return {};
    return QStringLiteral("[%1]: %2").arg(QString::fromLatin1(code), meaning);
}

} // namespace ResponseCodes
