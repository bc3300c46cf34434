#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The faults the relay puts on its pairs on demand, as the command line, the Faults dialog or a
// window for one pair sets them: per direction a delay of every chunk, a rate that reading keeps
// to and a stall (the side the direction comes from is not read at all); per pair a reset once a
// number of bytes, both directions summed, has been sent. A plain value, copied into each pair,
// so that a pair on a relay thread never reads what the window is changing.
struct FaultSettings
{
    struct Way
    {
        qint64 delayMs = 0;        // 0: every chunk is sent as it comes
        qint64 bytesPerSecond = 0; // 0: read as fast as the sink takes it
        bool stall = false;        // the source is not read until the stall is released
        bool any() const { return delayMs > 0 || bytesPerSecond > 0 || stall; }
        bool operator==(const Way&) const = default;
    };

    // Local to remote (the local side is the source) and remote to local.
    Way upstream;
    Way downstream;
    // 0: never; otherwise both sides are reset once this many bytes have been sent.
    qint64 resetAfterBytes = 0;

    bool any() const { return upstream.any() || downstream.any() || resetAfterBytes > 0; }
    bool operator==(const FaultSettings&) const = default;

    // One sentence for the log, such as "Delay 200 ms both ways; reset after 1,000 bytes."; "No
    // faults." when none is set.
    QByteArray Describe() const;
};

// Applies one fault option of the command line (--delay TIME, --rate SIZE, --reset-after SIZE,
// --stall local|remote) to Faults; returns the problem for the user, or an empty text.
QString ApplyFaultOption(const QString& Name, const QString& Value, FaultSettings& Faults);
