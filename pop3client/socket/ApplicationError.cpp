#include "ApplicationError.h"

ApplicationError::ApplicationError(const QString& text) : std::runtime_error(text.toStdString()) {}

QString ApplicationError::text() const
{
    return QString::fromUtf8(what());
}
