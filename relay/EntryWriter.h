#pragma once

#include "EntryKind.h"
#include "EntryOrigin.h"
#include "LogEntry.h"
#include "TColor.h"

#include <QByteArray>

#include <functional>

// Writes one entry of a connection pair into the log window as one value, a LogEntry. Forwarding
// must never depend on the log, so an entry that cannot be stored is
// counted and reported on the diagnostic channel instead of escaping into the socket handler,
// where it would skip the send that follows it and lose the chunk.
// Origin is the pair the entry belongs to and, for bytes handed on, the way they went. Kind is
// Traffic for a chunk of a peer's bytes only: everything else the relay writes (a connection
// opened or closed, an error and its reason) is its own words, a notice.
void WriteLogEntry(TColor Color, const QByteArray& Title, const QByteArray& Data,
                   const EntryOrigin& Origin = {}, EntryKind Kind = EntryKind::Notice) noexcept;

// The same for an entry already made as one value, for a caller that keeps one and changes only
// its data from entry to entry, as a direction does for the chunks it hands on.
void WriteLogEntry(const LogEntry& Entry) noexcept;

// Tells the log the addresses of a pair's far ends as the relay learns them; never throws.
void WritePairEndpoints(quint32 Pair, const PairEndpoints& Endpoints) noexcept;

// The number of entries that could not be stored since the program started.
qint64 LostLogEntries();

// Replaces the step that stores an entry (by default Log->Add), so that a test can make the
// log fail; an empty function restores the default. Returns the previous function.
using LogEntrySink =
    std::function<void(TColor Color, const QByteArray& Title, const QByteArray& Data)>;
LogEntrySink SetLogEntrySink(LogEntrySink Sink);

// Replaces the log altogether with a receiver of whole entries (origin and kind included), and of
// the pairs' addresses; for tests that follow the relay on several threads without a window. The
// receiver is called on the thread that writes, and may be called from several at once. An empty
// function restores the log.
struct LogEntryReceiver
{
    std::function<void(const LogEntry& Entry)> Entry;
    std::function<void(quint32 Pair, const PairEndpoints& Endpoints)> Endpoints;
};
void SetLogEntryReceiver(LogEntryReceiver Receiver);
