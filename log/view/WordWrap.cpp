#include "WordWrap.h"

qint64 WordWrapRowEnd(const QChar* Text, qint64 Length, qint64 Start, qint64 Columns)
{
    const qint64 full = Start + Columns;
    if (full >= Length)
        return Length;
    if (Text[full] == QLatin1Char(' ')) {
        qint64 end = full + 1;
        while (end < Length && Text[end] == QLatin1Char(' '))
            ++end;
        return end;
    }
    for (qint64 end = full; end > Start; --end) {
        if (Text[end - 1] == QLatin1Char(' '))
            return end;
    }
    return full;
}

void WordWrapRowStarts(const QChar* Text, qint64 Length, qint64 Columns,
                       std::vector<qint64>& Starts)
{
    Starts.clear();
    Starts.push_back(0);
    if (Columns < 1)
        return;
    for (qint64 start = 0;;) {
        start = WordWrapRowEnd(Text, Length, start, Columns);
        if (start >= Length)
            return;
        Starts.push_back(start);
    }
}
