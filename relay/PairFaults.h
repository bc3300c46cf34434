#pragma once

#include "DirectionFaults.h"
#include "FaultSettings.h"
#include "TColor.h"

#include <QByteArray>

#include <functional>

// The faults of one connection pair: the faults of each direction, the reset after a number of
// bytes that counts both directions together, and the pair's "Fault: " entries (one when faults
// start or change, one when the reset fires). Lives on the pair's thread like the pair itself.
class PairFaults
{
public:
    // Color and Pair are the pair's colour and number, read at each entry; both must outlive it.
    PairFaults(const TColor& Color, const quint32& Pair);

    DirectionFaults Upstream;
    DirectionFaults Downstream;

    // Takes new settings: an entry tells the faults now in force ("Fault: set", or "Fault:
    // cleared" when none is left); nothing is written when nothing changed, or for a new pair
    // without faults. Returns whether anything changed.
    bool Apply(const FaultSettings& Settings);
    const FaultSettings& Settings() const { return settings_; }

    // A chunk is about to be sent: it is cut to what the reset bound still allows (Chunk keeps
    // the part that goes), and the number of bytes cut off is returned. Once the bound has been
    // reached, Fired is true and every later chunk is cut off whole.
    qint64 Pass(QByteArray& Chunk);
    bool Fired() const { return fired_; }
    // The bytes sent so far, both directions summed.
    qint64 Passed() const { return passed_; }
    // The entry of the reset; the pair then resets both sides after their queues.
    void WriteResetEntry() const;

private:
    const TColor& color_;
    const quint32& pair_;
    FaultSettings settings_;
    bool applied_ = false;
    qint64 passed_ = 0;
    bool fired_ = false;
};
