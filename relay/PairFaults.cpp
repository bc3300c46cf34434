#include "PairFaults.h"

#include "EntryOrigin.h"
#include "EntryWriter.h"
#include "GroupedNumber.h"

PairFaults::PairFaults(const TColor& Color, const quint32& Pair) : color_(Color), pair_(Pair) {}

bool PairFaults::Apply(const FaultSettings& Settings)
{
    const bool first = !applied_;
    applied_ = true;
    if (Settings == settings_ && !(first && Settings.any()))
        return false;
    settings_ = Settings;
    WriteLogEntry(color_,
                  Settings.any() ? QByteArrayLiteral("Fault: set")
                                 : QByteArrayLiteral("Fault: cleared"),
                  Settings.Describe(), EntryOrigin{pair_});
    Upstream.Apply(Settings.upstream);
    Downstream.Apply(Settings.downstream);
    return true;
}

qint64 PairFaults::Pass(QByteArray& Chunk)
{
    const qint64 bound = settings_.resetAfterBytes;
    if (fired_) {
        const qint64 all = Chunk.size();
        Chunk.clear();
        return all;
    }
    if (bound <= 0) {
        passed_ += Chunk.size();
        return 0;
    }
    // A bound set on a live pair that has sent more already fires at the next chunk.
    const qint64 room = std::max<qint64>(0, bound - passed_);
    if (Chunk.size() < room) {
        passed_ += Chunk.size();
        return 0;
    }
    fired_ = true;
    const qint64 cut = Chunk.size() - room;
    Chunk.truncate(room);
    passed_ += room;
    return cut;
}

void PairFaults::WriteResetEntry() const
{
    WriteLogEntry(color_,
                  "Fault: reset after " + GroupedNumber(settings_.resetAfterBytes) + " bytes",
                  "Both sides are reset once what was sent to them has arrived (at most 10 "
                  "seconds); " +
                      GroupedNumber(passed_) + " bytes were sent.",
                  EntryOrigin{pair_});
}
