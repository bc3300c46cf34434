#include "LogCaption.h"

#include <limits>

QLocale LogCaption::locale()
{
    // The translation names its own locale, so the numbers follow the language the words are in.
    return QLocale(
        tr("en_US", "The locale of this translation, which formats the window's numbers"));
}

QString LogCaption::bytes(qint64 Bytes)
{
    const QLocale numbers = locale();
    if (Bytes >= (qint64(1) << 30))
        return tr("%1 GiB").arg(numbers.toString(double(Bytes) / double(1 << 30), 'f', 2));
    return tr("%1 MiB").arg(numbers.toString(double(Bytes) / double(1 << 20), 'f', 1));
}

int LogCaption::pluralCount(qint64 count)
{
    // The plural rules of both languages look at the last two digits and at whether the count is
    // one, so a count beyond int takes the form of a count as large with the same last six digits.
    return count <= std::numeric_limits<int>::max() ? int(count) : int(count % 1000000 + 1000000);
}

QString LogCaption::of(qint64 Entries, qint64 Bytes, bool Stopped)
{
    if (Entries == 0 && !Stopped)
        return tr("Log");
    const QString count = locale().toString(Entries);
    const QString onDisk = bytes(Bytes);
    const int n = pluralCount(Entries);
    return Stopped ? tr("Log (%1 entries, %2 on disk, stopped)", nullptr, n).arg(count, onDisk)
                   : tr("Log (%1 entries, %2 on disk)", nullptr, n).arg(count, onDisk);
}

QString LogCaption::pairOnly(quint32 Pair, qint64 Entries, bool Complete)
{
    const QString count = locale().toString(Entries);
    const int n = pluralCount(Entries);
    // The pair's number is a name, written without group separators in every language.
    const QString pair = QString::number(Pair);
    return Complete ? tr(": pair %1 only, %2 entries", nullptr, n).arg(pair, count)
                    : tr(": pair %1 only, %2 entries so far", nullptr, n).arg(pair, count);
}
