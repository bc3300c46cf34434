#include "BoxReasonText.h"

#include <QRegularExpression>
#include <QStringList>

#include <vector>

namespace {

// The refusals of a listen, as the socket layer writes them: a port the listener cannot take, an
// address list it cannot read, and a system call's failure with its number, the call's name, the
// system's text and, when the listener has several addresses, the failed one in parentheses. The
// call's name stays as it is. The port's refusal goes before the system call's, whose form it
// would match too.
const char* const kSocketForms[] = {
    QT_TRANSLATE_NOOP("BoxReasonText", "Error %1 in function %2: port not assigned\n%3"),
    QT_TRANSLATE_NOOP("BoxReasonText", "%1: unknown port \"%2\""),
    QT_TRANSLATE_NOOP("BoxReasonText", "%1: port out of range \"%2\""),
    QT_TRANSLATE_NOOP("BoxReasonText",
                      "listen: \"%1\" is not a numeric address or a list of at most %2 of them"),
    QT_TRANSLATE_NOOP("BoxReasonText", "Error %1 in function %2\n%3"),
};

// The sentences of the TLS set-up, as the shared TLS code and TlsSetup write them.
const char* const kTlsForms[] = {
    QT_TRANSLATE_NOOP("BoxReasonText", "The certificate %1 could not be loaded"),
    QT_TRANSLATE_NOOP("BoxReasonText",
                      "The key %1 could not be loaded (an encrypted key is refused)"),
    QT_TRANSLATE_NOOP("BoxReasonText", "The key %1 does not belong to the certificate %2"),
    QT_TRANSLATE_NOOP("BoxReasonText", "TLS could not be set up"),
    QT_TRANSLATE_NOOP("BoxReasonText", "The system's trusted authorities could not be loaded"),
    QT_TRANSLATE_NOOP("BoxReasonText", "The trusted authorities of %1 could not be loaded"),
    QT_TRANSLATE_NOOP("BoxReasonText", "The key log file %1 is refused: %2"),
    QT_TRANSLATE_NOOP("BoxReasonText", "The folder %1 could not be created: %2"),
    QT_TRANSLATE_NOOP("BoxReasonText", "The local authority's folder %1 is not a folder"),
    QT_TRANSLATE_NOOP("BoxReasonText", "The local authority's folder %1 is refused: another user "
                                       "owns it or may write to it"),
    QT_TRANSLATE_NOOP("BoxReasonText", "The local authority could not be made"),
    QT_TRANSLATE_NOOP("BoxReasonText", "The local authority could not be written"),
    QT_TRANSLATE_NOOP("BoxReasonText", "The local authority could not be written in %1: %2"),
    QT_TRANSLATE_NOOP("BoxReasonText", "The local authority could not be written in %1"),
    QT_TRANSLATE_NOOP("BoxReasonText", "The local authority %1 is refused: %2"),
    QT_TRANSLATE_NOOP("BoxReasonText",
                      "The local authority %1 could not be read; replace it with a new one"),
    QT_TRANSLATE_NOOP("BoxReasonText",
                      "The local authority %1 has expired; replace it with a new one"),
    QT_TRANSLATE_NOOP("BoxReasonText", "The local authority's key could not be made"),
    QT_TRANSLATE_NOOP("BoxReasonText", "The local authority %1 could not be made: %2"),
    QT_TRANSLATE_NOOP("BoxReasonText", "The local authority %1 could not be made"),
    QT_TRANSLATE_NOOP("BoxReasonText", "The local authority %1 could not be replaced: %2"),
    QT_TRANSLATE_NOOP("BoxReasonText", "it is not a regular file"),
    QT_TRANSLATE_NOOP("BoxReasonText", "it is owned by another user (uid %1)"),
    QT_TRANSLATE_NOOP("BoxReasonText", "it is readable or writable by its group or others (mode "
                                       "%1); allow only its owner (chmod 600)"),
    QT_TRANSLATE_NOOP("BoxReasonText", "it is a symbolic link"),
    QT_TRANSLATE_NOOP("BoxReasonText", "the local authority has no folder: neither XDG_DATA_HOME "
                                       "nor HOME names one"),
};

struct Form
{
    const char* source;
    QRegularExpression pattern;
    int arguments = 0;
    // Whether a part may itself be one of our sentences. A socket refusal's parts are the user's
    // input and the system's words, which stay as they are even where they read like a sentence.
    bool nests = false;
};

// A form's sentence as a pattern: the words as they are, each %N a part of at least one
// character (line breaks included, since the user's input may hold one), the last one as long as
// it can be and the others as short; then, where the sentence ends in words, an optional ": " and
// the TLS library's reason.
Form formOf(const char* source, bool nests)
{
    static const QRegularExpression Placeholder(QStringLiteral("%(\\d)"));
    const QString text = QString::fromUtf8(source);
    QString pattern = QStringLiteral("^");
    int arguments = 0;
    qsizetype at = 0;
    for (auto it = Placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        pattern += QRegularExpression::escape(text.mid(at, match.capturedStart() - at));
        at = match.capturedEnd();
        ++arguments;
        pattern += at == text.size() ? QStringLiteral("(.+)") : QStringLiteral("(.+?)");
    }
    pattern += QRegularExpression::escape(text.mid(at));
    if (at != text.size())
        pattern += QStringLiteral("(?:(: .+))?");
    pattern += QLatin1Char('$');
    return Form{source, QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption),
                arguments, nests};
}

const std::vector<Form>& forms()
{
    static const std::vector<Form> all = [] {
        std::vector<Form> made;
        for (const char* source : kSocketForms)
            made.push_back(formOf(source, false));
        for (const char* source : kTlsForms)
            made.push_back(formOf(source, true));
        return made;
    }();
    return all;
}

const Form* matchingForm(const QString& reason, QRegularExpressionMatch* match)
{
    for (const Form& form : forms()) {
        *match = form.pattern.match(reason);
        if (match->hasMatch())
            return &form;
    }
    return nullptr;
}

// Reason translated, or a null string when it has no known form.
QString translated(const QString& reason, int depth)
{
    QRegularExpressionMatch match;
    if (const Form* found = matchingForm(reason, &match)) {
        const Form& form = *found;
        QStringList parts;
        for (int i = 1; i <= form.arguments; ++i) {
            const QString part = match.captured(i);
            const QString inner = form.nests && depth > 0 ? translated(part, depth - 1) : QString();
            parts << (inner.isNull() ? part : inner);
        }
        // All parts at once, so that a "%2" in a file name is not taken for a place of its own.
        QString text = QCoreApplication::translate("BoxReasonText", form.source);
        if (parts.size() == 1)
            text = text.arg(parts[0]);
        else if (parts.size() == 2)
            text = text.arg(parts[0], parts[1]);
        else if (parts.size() == 3)
            text = text.arg(parts[0], parts[1], parts[2]);
        return text + match.captured(form.arguments + 1);
    }
    return QString();
}

} // namespace

QString BoxReasonText::translate(const QString& Reason)
{
    const QString text = translated(Reason, 1);
    return text.isNull() ? Reason : text;
}

QString BoxReasonText::formOf(const QString& Reason)
{
    QRegularExpressionMatch match;
    const Form* form = matchingForm(Reason, &match);
    return form ? QString::fromUtf8(form->source) : QString();
}

QStringList BoxReasonText::socketForms()
{
    QStringList all;
    for (const char* source : kSocketForms)
        all << QString::fromUtf8(source);
    return all;
}
