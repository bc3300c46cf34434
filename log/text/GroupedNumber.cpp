#include "GroupedNumber.h"

QByteArray GroupedNumber(qint64 Value)
{
    QByteArray digits = QByteArray::number(Value);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, ',');
    return digits;
}
