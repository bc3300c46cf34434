#pragma once

#include <QColor>
#include <QtGlobal>

// A colour as 0x00BBGGRR: red in the low byte, blue in the third.
using TColor = quint32;

inline QColor toQColor(TColor c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
