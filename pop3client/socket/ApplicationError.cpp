#include "ApplicationError.h"

#include <QCoreApplication>

namespace {

QString translated(const QString& source)
{
    return QCoreApplication::translate("ApplicationError", source.toUtf8().constData());
}

QString asWritten(const QString& form, const QList<ApplicationError::Argument>& arguments)
{
    QStringList values;
    for (const ApplicationError::Argument& argument : arguments)
        values.append(argument.text);
    return ApplicationError::filledIn(form, values);
}

} // namespace

ApplicationError::ApplicationError(const QString& text) : std::runtime_error(text.toStdString()) {}

ApplicationError::ApplicationError(const char* form, const QList<Argument>& arguments)
    : std::runtime_error(asWritten(QString::fromUtf8(form), arguments).toStdString()),
      m_form(QString::fromUtf8(form)), m_arguments(arguments), m_hasForm(true)
{
}

ApplicationError::Argument ApplicationError::marked(const char* source)
{
    return Argument(QString::fromUtf8(source), true);
}

QString ApplicationError::filledIn(const QString& form, const QStringList& values)
{
    QString result;
    result.reserve(form.size());
    for (qsizetype i = 0; i < form.size(); ++i) {
        const QChar c = form.at(i);
        if (c == u'%' && i + 1 < form.size()) {
            const int number = form.at(i + 1).digitValue();
            if (number >= 1 && number <= values.size()) {
                result += values.at(number - 1);
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

QString ApplicationError::text() const
{
    return QString::fromUtf8(what());
}

QString ApplicationError::translatedText() const
{
    if (!m_hasForm)
        return text();
    QStringList values;
    for (const Argument& argument : m_arguments)
        values.append(argument.marked ? translated(argument.text) : argument.text);
    return filledIn(translated(m_form), values);
}
