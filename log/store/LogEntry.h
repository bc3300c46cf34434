#pragma once

#include "EntryKind.h"
#include "EntryOrigin.h"
#include "LogEncoding.h"
#include "TColor.h"

#include <QByteArray>
#include <QString>

// One entry as a source hands it to the log: the colour of its lines, its title, the pair and
// the way its bytes went, its data, and whether it is traffic or a notice of the source's own.
//
// Design. An entry is one value, handed over in one call (TLog::Add), rather than fields of the
// log that a caller sets before it calls AddEntry. Fields set by one call and read by the next
// are shared state: two threads that log at once would give one entry's data another entry's
// title and colour, and a lock held from the first field to the add would put every source behind
// the log window. A relay that runs its pairs on threads of their own needs the value: it builds
// the entry where the bytes arrive and posts it to the log's thread. Everything in it is owned by
// it and may cross threads: QByteArray shares its bytes under an atomic count, and nothing points
// into a widget or a socket.
struct LogEntry
{
    TColor color = 0;
    QByteArray title;
    EntryOrigin origin;
    QByteArray data;
    EntryKind kind = EntryKind::Traffic;

    // The origin as the streams of the pair see it. A notice speaks about a pair but is no part
    // of its streams, whatever way its origin names: its data never counts as bytes that passed,
    // nor goes into a capture. The pair and the end of the pair stay, since a closing notice ends
    // the pair's conversation in a capture.
    EntryOrigin streamOrigin() const
    {
        if (kind == EntryKind::Notice && origin.carriesBytes())
            return EntryOrigin{origin.pair, StreamDirection::None};
        return origin;
    }
};

// What the log adds to an entry when it takes it: the moment, with its date-time text for the
// title line, and the character set and the display mode chosen in the window at that moment. The
// log stamps entries on its own thread, as it stores them, so the times of the entries run in the
// order of the log.
struct EntryStamp
{
    QString dateTime;
    qint64 timeUs = 0; // microseconds since the epoch
    bool hexMode = false;
    LogEncoding encoding = LogEncoding::Windows1252;
};

// The stamp an entry is shown with. A notice's data is a sentence the program wrote, so it is
// shown as text in UTF-8 whatever the window's mode and character set say; traffic keeps the
// stamp as given.
inline EntryStamp ShownStamp(const LogEntry& Entry, const EntryStamp& Stamp)
{
    if (Entry.kind != EntryKind::Notice)
        return Stamp;
    EntryStamp shown = Stamp;
    shown.hexMode = false;
    shown.encoding = LogEncoding::Utf8;
    return shown;
}
