#pragma once

#include <QString>
#include <stdexcept>

// An error that is meant to reach the user as it stands: the window's handlers let it pass, and the
// application's error display shows its text. The text is kept as a QString so that texts in any
// script survive unchanged; what() gives the same text in UTF-8 for code that only knows
// std::exception.
class ApplicationError : public std::runtime_error
{
public:
    explicit ApplicationError(const QString& text);

    QString text() const;
};
