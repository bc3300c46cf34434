#pragma once

#include <QCoreApplication>
#include <QLocale>
#include <QString>

// The log window's title in the language the window speaks: how many entries the log holds, the
// bytes it keeps on disk, whether it has stopped, and which pair is shown alone.
//
// Each state is one whole sentence with the plural forms of its count, so that a translation can
// order the words as its language does; pieces glued together would fix the English order. The
// numbers follow the locale the translation names (locale()), not LC_NUMERIC, so that the words and
// the numbers of the title are of one language. The date-time text of the entries keeps the log's
// own locale, since it is data.
class LogCaption
{
    Q_DECLARE_TR_FUNCTIONS(LogCaption)

public:
    // "Log" alone while the log is empty and running; otherwise its entries and bytes on disk.
    static QString of(qint64 Entries, qint64 Bytes, bool Stopped);
    // What the title adds while Pair is shown alone: its count, found so far when not Complete.
    static QString pairOnly(quint32 Pair, qint64 Entries, bool Complete);
    // A size on disk, in MiB below 1 GiB and in GiB from there.
    static QString bytes(qint64 Bytes);
    // The locale of the translation in use; the source language's without one.
    static QLocale locale();

private:
    static int pluralCount(qint64 count);
};
