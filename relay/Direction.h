#pragma once

#include "EntryOrigin.h"
#include "LogEntry.h"
#include "LossSentence.h"
#include "TColor.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <functional>

class DirectionFaults;
class PairFaults;
class TWSocket;
class TlsSide;

// One direction of a connection pair: the bytes that one side (the source) sends, carried to the
// other side (the sink), with their log entries, their flow control and the end of the stream.
// A pair has two, one each way, and every rule of forwarding and closing is written here once,
// so that it holds the same both ways.
//
// The direction knows five states. Open: chunks are logged and sent, or gathered while the sink
// is not yet connected. SourceEnded: the source has ended its stream before the sink was
// connected; the gathered bytes and the end follow at the connect. Finished: everything the
// source sent has been handed to the sink and the sink's sending direction has been shut down
// (the socket layer sends the end after the last queued byte). SourceFailed: the source was
// reset or failed; the sink gets everything the source sent, then a reset of its own, so that
// the failure is carried across without destroying bytes on their way. Failed: the sink can no
// longer take bytes; what it could not take has been counted and logged, and later chunks are
// logged with the same error (or, for a sink that was never reached, dropped without an entry).
//
// Keeping the two directions as handlers written out twice was rejected: they had drifted apart
// in small ways, and every close rule then had to be tested twice.
class Direction
{
public:
    enum class End
    {
        Open,
        SourceEnded,
        Finished,
        SourceFailed,
        Failed,
    };

    struct Titles
    {
        // The entry of a chunk from the source: "From Local" or "From Remote".
        QByteArray From;
        // The entry when the sink can no longer take bytes: "Error: Remote has closed" or
        // "Error: Local has closed"; its data is a sentence with the bytes that did not arrive.
        QByteArray SinkClosed;
        // Whether a failure of the sink is logged when nothing was lost by it.
        bool LogEveryFailure = false;
        // The way the bytes go, for the log's record of each pair's two streams.
        StreamDirection Way = StreamDirection::None;
    };

    // Color and Pair are the pair's colour and number, read at each entry; Held gathers the
    // source's bytes while the sink is not connected. All three must outlive the direction.
    Direction(const TColor& Color, const quint32& Pair, Titles Names, QByteArray& Held);

    void Bind(TWSocket* Source, TWSocket* Sink);
    // The sink's TLS side: while it is active, what goes to the sink goes through it (plaintext
    // in, ciphertext on the sink's socket) and the sink's end is a close_notify before the end of
    // the stream. Must outlive the direction.
    void BindSinkTls(TlsSide* SinkTls) { sinkTls_ = SinkTls; }
    TWSocket* Source() const { return source_; }
    TWSocket* Sink() const { return sink_; }
    End State() const { return end_; }
    bool Done() const
    {
        return end_ == End::Finished || end_ == End::SourceFailed || end_ == End::Failed;
    }

    // The source has a chunk: it is logged and sent, gathered, or logged as undeliverable.
    void SourceData();
    // The same for a chunk taken from the source by someone else: the plaintext of a TLS source,
    // or a chunk looked at for a ClientHello first.
    void SourceChunk(QByteArray Chunk);
    // The source has ended its stream: the sink gets what is left, then the end.
    void SourceEnded();
    // The source was reset or failed: the sink gets what is left, then a reset once the peer has
    // received it all (or has taken nothing for the socket's drain bound). A sink that is not
    // connected gets nothing: the pair ends without it.
    void SourceFailed();
    // The user has closed the pair: nothing more is read from the source, what it sent is
    // handed on, then the sink's stream is ended (close_notify first on a TLS sink) and its
    // connection closes once its peer has acknowledged everything; a sink whose peer takes
    // nothing for the drain bound is reset instead. A chunk the source still delivers (the rest
    // the system held when its peer failed) is logged as not forwarded.
    void EndByUser();
    bool EndedByUser() const { return endedByUser_; }
    // The sink's connection is up: what was gathered is logged and sent as one chunk.
    void SinkConnected();
    // The sink's queue has drained: a source paused by the flow control is read again.
    void SinkDrained();
    enum class Report
    {
        // The loss is logged now, and later chunks are logged as undeliverable.
        Logged,
        // Nothing is logged now (the user closed the sink), later chunks are logged.
        Quiet,
        // Nothing is logged now or later: the sink was never reached, and that has been logged.
        Silent,
    };
    // The sink can no longer take bytes. Loss counts the bytes it was given and never got and
    // says why; the gathered ones are added here. Later chunks are reported for the same reason.
    void SinkFailed(LossFacts Loss, Report How = Report::Logged);
    // Every byte handed to the sink is added to Bytes, which must outlive the direction; the
    // Connections window reads it from another thread.
    void CountInto(std::atomic<qint64>* Bytes) { counted_ = Bytes; }

    // Whether the sink's connection was ever up.
    bool SinkReached() const { return sinkReached_; }

    // The most chunks, and about the longest time, that the source hands on before the event
    // loop runs again. In line mode one read (at most 256 KiB) can hold thousands of lines;
    // without a bound the window would freeze while a fast peer's lines pass. The count takes in
    // a whole read of 64-byte lines, so that a read costs one pass through the event loop and one
    // write of the batched sends (a bound of 256 paid those a dozen times per read and cost a
    // quarter of line-mode speed); the time keeps the window responsive when every line is also
    // logged, which costs far more per line than forwarding it.
    static constexpr int kBurstChunks = 4096;
    static constexpr int kBurstCheckEvery = 128;
    static constexpr std::chrono::microseconds kBurstTime{2000};

    // Faults on demand (see PairFaults): this direction's delay, rate and stall, and the pair's
    // reset bound, which this direction's sends count towards. Both must outlive the direction.
    void BindFaults(DirectionFaults* Faults, PairFaults* Pair);
    // The faults have changed: a stalled source is paused, a released one read again.
    void FaultsChanged();
    // The chunk just sent reached the pair's reset bound; Cut bytes of it were not sent.
    std::function<void(Direction& Where, qint64 Cut)> OnResetBound;
    // Chunks that wait in the delay line.
    qint64 DelayedBytes() const;

    // For tests only: a function that sees each chunk a source hands on, before it is logged or
    // forwarded, so that a test can make the relay's data handler fail the way a failing
    // allocation would. An empty function removes it; returns the one set before.
    using ChunkProbe = std::function<void(const QByteArray& Chunk)>;
    static ChunkProbe SetChunkProbe(ChunkProbe Probe);

private:
    void forwardHeld();
    // Logs and sends a chunk whose delay, if any, is over, cut at the pair's reset bound; the
    // part that passes is logged and sent by sendPassed.
    void send(QByteArray&& Data);
    void sendPassed(QByteArray&& Data);
    void delayedDue(QByteArray Chunk);
    // What waits for the sink: its queue and the delay line.
    qint64 queued() const;
    // Pauses a source that its faults hold, or bounds its next read by the rate's budget.
    void applyReadFaults();
    // The sink's end, or its reset, once the delay line has been sent.
    void endSinkAfterDelay();
    void resetSinkAfterDelay();
    // Hands Data on: into the delay line when the direction delays, otherwise logged and sent.
    void forward(QByteArray&& Data);
    bool mayRead() const;
    qint64 sinkBuffered() const;
    void sendToSink(const QByteArray& Data);
    void endSink();
    void resumeIfRoom();
    void yield();
    // Passed tells whether the entry's bytes are handed to the sink, and so belong to the stream
    // that went through the relay.
    void write(const QByteArray& Title, const QByteArray& Data, bool Passed = false) const;

    const TColor& color_;
    const quint32& pair_;
    Titles titles_;
    QByteArray& held_;
    // The entry of every chunk handed on, kept from chunk to chunk with only its colour, origin
    // and data renewed: a line-mode pair hands on millions of lines, and building the value anew
    // for each would copy its title and data once more than the log needs.
    LogEntry traffic_;
    TWSocket* source_ = nullptr;
    TWSocket* sink_ = nullptr;
    TlsSide* sinkTls_ = nullptr;
    std::atomic<qint64>* counted_ = nullptr;
    End end_ = End::Open;
    bool silent_ = false;
    bool endedByUser_ = false;
    LossFacts loss_;
    bool sinkReached_ = false;
    DirectionFaults* faults_ = nullptr;
    PairFaults* pairFaults_ = nullptr;
    enum class PendingEnd
    {
        None,
        End,
        Reset,
    };
    PendingEnd pendingEnd_ = PendingEnd::None;
    int burst_ = 0;
    std::chrono::steady_clock::time_point burstStart_;
};
