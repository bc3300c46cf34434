#pragma once

#include <QString>
#include <stdexcept>

// The one error type of the socket layer. It carries the system error number (0 when the failure
// is not a system call's) next to a message written for the user, so that a caller can show the
// message as it stands and a test can check the number.
class ESocketException : public std::runtime_error
{
public:
    ESocketException(const QString& message, int errorCode = 0)
        : std::runtime_error(message.toStdString()), ErrorCode(errorCode)
    {
    }

    QString Message() const { return QString::fromStdString(what()); }

    const int ErrorCode;
};
