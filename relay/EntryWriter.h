#pragma once

#include "TColor.h"

#include <QByteArray>

#include <functional>

// Writes one entry of a connection pair into the log window: sets EntryColor and EntryTitle, then
// adds the data. Forwarding must never depend on the log, so an entry that cannot be stored is
// counted and reported on the diagnostic channel instead of escaping into the socket handler,
// where it would skip the send that follows it and lose the chunk.
void WriteLogEntry(TColor Color, const QByteArray& Title, const QByteArray& Data) noexcept;

// The number of entries that could not be stored since the program started.
qint64 LostLogEntries();

// Replaces the step that stores an entry (by default Log->AddEntry), so that a test can make the
// log fail; an empty function restores the default. Returns the previous function.
using LogEntrySink =
    std::function<void(TColor Color, const QByteArray& Title, const QByteArray& Data)>;
LogEntrySink SetLogEntrySink(LogEntrySink Sink);
