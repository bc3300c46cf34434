#pragma once

#include <QtGlobal>

// What an entry is: bytes that passed through the relay, or the log's own words.
//
// A notice (a connection opened or closed, an error, a stopped or resumed log, a note) carries a
// sentence, not bytes of a stream: it is always shown as text, even in hex-dump mode, Find never
// matches it, and the capture files never carry it as payload. A source that knows no kinds adds
// traffic, which is what the log did before notices were told apart.
enum class EntryKind : quint8
{
    Traffic = 0,
    Notice = 1,
};
