#include "StrToInt.h"

#include "ApplicationError.h"

int StrToInt(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw ApplicationError(
            QT_TRANSLATE_NOOP("ApplicationError", "'%1' is not a valid integer value"), {text});
    return value;
}
