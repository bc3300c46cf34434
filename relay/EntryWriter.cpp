#include "EntryWriter.h"

#include "ProgramObjects.h"
#include "TLog.h"

#include <QtDebug>

#include <exception>

namespace {

qint64 lostEntries = 0;

LogEntrySink& currentSink()
{
    static LogEntrySink sink;
    return sink;
}

// The first loss is reported with its reason; later ones only every so often, so that a full
// log under heavy traffic does not flood the diagnostic channel.
void countLoss(const QByteArray& Title, const std::exception& e) noexcept
{
    ++lostEntries;
    if (lostEntries == 1 || lostEntries % 10000 == 0)
        qWarning("Trafficlens: %lld log entries could not be stored (last: %s: %s)",
                 static_cast<long long>(lostEntries), Title.constData(), e.what());
}

} // namespace

void WriteLogEntry(TColor Color, const QByteArray& Title, const QByteArray& Data,
                   const EntryOrigin& Origin, EntryKind Kind) noexcept
{
    try {
        if (currentSink())
            currentSink()(Color, Title, Data);
        else if (Log)
            Log->Add(LogEntry{Color, Title, Origin, Data, Kind});
    } catch (const std::exception& e) {
        countLoss(Title, e);
    }
}

void WriteLogEntry(const LogEntry& Entry) noexcept
{
    try {
        if (currentSink())
            currentSink()(Entry.color, Entry.title, Entry.data);
        else if (Log)
            Log->Add(Entry);
    } catch (const std::exception& e) {
        countLoss(Entry.title, e);
    }
}

void WritePairEndpoints(quint32 Pair, const PairEndpoints& Endpoints) noexcept
{
    try {
        if (Log)
            Log->NotePairEndpoints(Pair, Endpoints);
    } catch (const std::exception& e) {
        qWarning("Trafficlens: the addresses of pair %u could not be noted: %s", Pair, e.what());
    }
}

qint64 LostLogEntries()
{
    return lostEntries;
}

LogEntrySink SetLogEntrySink(LogEntrySink Sink)
{
    LogEntrySink previous = std::move(currentSink());
    currentSink() = std::move(Sink);
    return previous;
}
