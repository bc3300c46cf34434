#include "TlsReasonText.h"

#include <QRegularExpression>
#include <QStringList>

#include <vector>

namespace {

// The sentences of the TLS set-up, as the shared TLS code and TlsSetup write them.
const char* const kForms[] = {
    QT_TRANSLATE_NOOP("TlsReasonText", "The certificate %1 could not be loaded"),
    QT_TRANSLATE_NOOP("TlsReasonText",
                      "The key %1 could not be loaded (an encrypted key is refused)"),
    QT_TRANSLATE_NOOP("TlsReasonText", "The key %1 does not belong to the certificate %2"),
    QT_TRANSLATE_NOOP("TlsReasonText", "TLS could not be set up"),
    QT_TRANSLATE_NOOP("TlsReasonText", "The system's trusted authorities could not be loaded"),
    QT_TRANSLATE_NOOP("TlsReasonText", "The trusted authorities of %1 could not be loaded"),
    QT_TRANSLATE_NOOP("TlsReasonText", "The key log file %1 is refused: %2"),
    QT_TRANSLATE_NOOP("TlsReasonText", "The folder %1 could not be created: %2"),
    QT_TRANSLATE_NOOP("TlsReasonText", "The local authority's folder %1 is not a folder"),
    QT_TRANSLATE_NOOP("TlsReasonText", "The local authority's folder %1 is refused: another user "
                                       "owns it or may write to it"),
    QT_TRANSLATE_NOOP("TlsReasonText", "The local authority could not be made"),
    QT_TRANSLATE_NOOP("TlsReasonText", "The local authority could not be written"),
    QT_TRANSLATE_NOOP("TlsReasonText", "The local authority could not be written in %1: %2"),
    QT_TRANSLATE_NOOP("TlsReasonText", "The local authority could not be written in %1"),
    QT_TRANSLATE_NOOP("TlsReasonText", "The local authority %1 is refused: %2"),
    QT_TRANSLATE_NOOP("TlsReasonText",
                      "The local authority %1 could not be read; replace it with a new one"),
    QT_TRANSLATE_NOOP("TlsReasonText",
                      "The local authority %1 has expired; replace it with a new one"),
    QT_TRANSLATE_NOOP("TlsReasonText", "The local authority's key could not be made"),
    QT_TRANSLATE_NOOP("TlsReasonText", "The local authority %1 could not be made: %2"),
    QT_TRANSLATE_NOOP("TlsReasonText", "The local authority %1 could not be made"),
    QT_TRANSLATE_NOOP("TlsReasonText", "The local authority %1 could not be replaced: %2"),
    QT_TRANSLATE_NOOP("TlsReasonText", "it is not a regular file"),
    QT_TRANSLATE_NOOP("TlsReasonText", "it is owned by another user (uid %1)"),
    QT_TRANSLATE_NOOP("TlsReasonText", "it is readable or writable by its group or others (mode "
                                       "%1); allow only its owner (chmod 600)"),
    QT_TRANSLATE_NOOP("TlsReasonText", "it is a symbolic link"),
    QT_TRANSLATE_NOOP("TlsReasonText", "the local authority has no folder: neither XDG_DATA_HOME "
                                       "nor HOME names one"),
};

struct Form
{
    const char* source;
    QRegularExpression pattern;
    int arguments = 0;
};

// A form's sentence as a pattern: the words as they are, each %N a part of at least one
// character, the last one as long as it can be and the others as short; then, where the sentence
// ends in words, an optional ": " and the TLS library's reason.
Form formOf(const char* source)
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
    return Form{source, QRegularExpression(pattern), arguments};
}

const std::vector<Form>& forms()
{
    static const std::vector<Form> all = [] {
        std::vector<Form> made;
        for (const char* source : kForms)
            made.push_back(formOf(source));
        return made;
    }();
    return all;
}

// Reason translated, or a null string when it has no known form.
QString translated(const QString& reason, int depth)
{
    for (const Form& form : forms()) {
        const QRegularExpressionMatch match = form.pattern.match(reason);
        if (!match.hasMatch())
            continue;
        QStringList parts;
        for (int i = 1; i <= form.arguments; ++i) {
            const QString part = match.captured(i);
            const QString inner = depth > 0 ? translated(part, depth - 1) : QString();
            parts << (inner.isNull() ? part : inner);
        }
        // All parts at once, so that a "%2" in a file name is not taken for a place of its own.
        QString text = QCoreApplication::translate("TlsReasonText", form.source);
        if (parts.size() == 1)
            text = text.arg(parts[0]);
        else if (parts.size() == 2)
            text = text.arg(parts[0], parts[1]);
        return text + match.captured(form.arguments + 1);
    }
    return QString();
}

} // namespace

QString TlsReasonText::translate(const QString& Reason)
{
    const QString text = translated(Reason, 1);
    return text.isNull() ? Reason : text;
}
