#pragma once

#include "LogEntry.h"

// A reader of every entry as it takes its place in the log's order, beside the store: a text log
// written while the relay runs, the report on standard error. The log calls entry() under its
// append mutex, on whichever thread adds the entry, with the stamp the entry was given, so a
// listener sees the entries in the log's order and with the times the log shows.
//
// Design. A listener only takes note of the entry (a queue push, the data shared rather than
// copied) and does its work on a thread of its own, since the relay's threads wait for the mutex
// in turn and every step taken under it holds them all up. The alternative rejected, listeners
// that read the store after the fact as Save does, needs a store that keeps the entries, which a
// relay without a window does not have, and would see the entries only once the window's thread
// had taken them.
class EntryListener
{
public:
    virtual ~EntryListener() = default;
    // Must not block nor throw; any thread, one at a time.
    virtual void entry(const LogEntry& Entry, const EntryStamp& Stamp) noexcept = 0;
};
