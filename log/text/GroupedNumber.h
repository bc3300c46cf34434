#pragma once

#include <QByteArray>
#include <QtGlobal>

// A count as the program's own words write it, with a comma between groups of three digits
// ("5,210,112"), whatever the user's locale: the log's notices are read, copied and compared as
// the same text everywhere. Value is not negative.
QByteArray GroupedNumber(qint64 Value);
