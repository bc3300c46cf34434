#include "InputSafety.h"

namespace InputSafety {

namespace {

bool isLineBreak(QChar c)
{
    return c == u'\r' || c == u'\n';
}

} // namespace

Checked lineForWire(const QString& text, const QString& boxName,
                    const DialogueTexts::Wording& words)
{
    qsizetype end = text.size();
    while (end > 0 && isLineBreak(text.at(end - 1)))
        --end;
    const QString line = text.left(end);
    for (const QChar c : line) {
        if (isLineBreak(c)) {
            return {
                std::nullopt,
                words(DialogueTexts::marked(QT_TRANSLATE_NOOP(
                          "DialogueTexts", "The %1 box holds a line break inside its text: nothing "
                                           "was sent. Put one line in the box")))
                    .arg(boxName)};
        }
    }
    return {line, {}};
}

} // namespace InputSafety
