#pragma once

#include <QList>
#include <QString>
#include <stdexcept>

// An error that is meant to reach the user as it stands: the window's handlers let it pass, and the
// application's error display shows its text. The text is kept as a QString so that texts in any
// script survive unchanged; what() gives the same text in UTF-8 for code that only knows
// std::exception.
//
// An error of the program's own words is kept as a form with its arguments, the form marked for
// translation under the context "ApplicationError" and each argument either marked too (a reason
// of the program's own) or taken as it stands (a system's or a library's text, a host name, a
// number). text() fills the form in as written, which batch mode and the files keep whatever the
// locale; translatedText() fills in the installed translation, which is what the window shows.
// The arguments are put in by one pass over the form, so that a '%' inside an argument (a host as
// typed, a server's text) is never taken for a place of another argument.
class ApplicationError : public std::runtime_error
{
public:
    struct Argument
    {
        // An argument that stands as it is: the usual case.
        Argument(const QString& text) : text(text) {}
        Argument(const QString& text, bool marked) : text(text), marked(marked) {}

        QString text;
        bool marked = false;
    };

    explicit ApplicationError(const QString& text);
    ApplicationError(const char* form, const QList<Argument>& arguments);

    // An argument of the program's own words, marked with QT_TRANSLATE_NOOP("ApplicationError", …).
    static Argument marked(const char* source);
    // The form with %1 … %9 replaced by the values, in one pass.
    static QString filledIn(const QString& form, const QStringList& values);

    QString text() const;
    QString translatedText() const;

private:
    QString m_form;
    QList<Argument> m_arguments;
    bool m_hasForm = false;
};
