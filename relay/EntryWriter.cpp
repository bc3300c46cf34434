#include "EntryWriter.h"

#include "ProgramObjects.h"
#include "TLog.h"

#include <QtDebug>

#include <atomic>
#include <exception>

namespace {

// Written from every relay thread.
std::atomic<qint64> lostEntries{0};

LogEntrySink& currentSink()
{
    static LogEntrySink sink;
    return sink;
}

LogEntryReceiver& currentReceiver()
{
    static LogEntryReceiver receiver;
    return receiver;
}

void addToLogWindow(const LogEntry& Entry)
{
    if (currentReceiver().Entry)
        currentReceiver().Entry(Entry);
    else if (Log)
        Log->Add(Entry);
}

// The first loss is reported with its reason; later ones only every so often, so that a full
// log under heavy traffic does not flood the diagnostic channel.
void countLoss(const QByteArray& Title, const std::exception& e) noexcept
{
    const qint64 lost = ++lostEntries;
    if (lost == 1 || lost % 10000 == 0)
        qWarning("Trafficlens: %lld log entries could not be stored (last: %s: %s)",
                 static_cast<long long>(lost), Title.constData(), e.what());
}

} // namespace

void WriteLogEntry(TColor Color, const QByteArray& Title, const QByteArray& Data,
                   const EntryOrigin& Origin, EntryKind Kind) noexcept
{
    try {
        if (currentSink())
            currentSink()(Color, Title, Data);
        else
            addToLogWindow(LogEntry{Color, Title, Origin, Data, Kind});
    } catch (const std::exception& e) {
        countLoss(Title, e);
    }
}

void WriteLogEntry(const LogEntry& Entry) noexcept
{
    try {
        if (currentSink())
            currentSink()(Entry.color, Entry.title, Entry.data);
        else
            addToLogWindow(Entry);
    } catch (const std::exception& e) {
        countLoss(Entry.title, e);
    }
}

void WritePairEndpoints(quint32 Pair, const PairEndpoints& Endpoints) noexcept
{
    try {
        if (currentReceiver().Endpoints)
            currentReceiver().Endpoints(Pair, Endpoints);
        else if (Log)
            Log->NotePairEndpoints(Pair, Endpoints);
    } catch (const std::exception& e) {
        qWarning("Trafficlens: the addresses of pair %u could not be noted: %s", Pair, e.what());
    }
}

qint64 LostLogEntries()
{
    return lostEntries;
}

void SetLogEntryReceiver(LogEntryReceiver Receiver)
{
    currentReceiver() = std::move(Receiver);
}

LogEntrySink SetLogEntrySink(LogEntrySink Sink)
{
    LogEntrySink previous = std::move(currentSink());
    currentSink() = std::move(Sink);
    return previous;
}
