#include "Direction.h"

#include "DirectionFaults.h"
#include "EntryWriter.h"
#include "PairFaults.h"
#include "TClient.h"
#include "TWSocket.h"
#include "TlsSide.h"

#include <QTimer>

#include <utility>

namespace {

Direction::ChunkProbe chunkProbe;

} // namespace

Direction::ChunkProbe Direction::SetChunkProbe(ChunkProbe Probe)
{
    return std::exchange(chunkProbe, std::move(Probe));
}

Direction::Direction(const TColor& Color, const quint32& Pair, Titles Names, QByteArray& Held)
    : color_(Color), pair_(Pair), titles_(std::move(Names)), held_(Held)
{
    traffic_.title = titles_.From;
    traffic_.kind = EntryKind::Traffic;
}

void Direction::Bind(TWSocket* Source, TWSocket* Sink)
{
    source_ = Source;
    sink_ = Sink;
}

void Direction::BindFaults(DirectionFaults* Faults, PairFaults* Pair)
{
    faults_ = Faults;
    pairFaults_ = Pair;
    faults_->OnDue = [this](QByteArray chunk) { delayedDue(std::move(chunk)); };
    faults_->OnReadable = [this] { resumeIfRoom(); };
}

void Direction::FaultsChanged()
{
    if (!source_)
        return;
    if (faults_ && faults_->HoldsReading())
        source_->PauseReading();
    else
        resumeIfRoom();
    if (faults_)
        source_->SetReadLimit(faults_->ReadLimit());
}

qint64 Direction::DelayedBytes() const
{
    return faults_ ? faults_->DelayedBytes() : 0;
}

qint64 Direction::queued() const
{
    return sinkBuffered() + DelayedBytes();
}

void Direction::applyReadFaults()
{
    if (!faults_)
        return;
    if (faults_->HoldsReading())
        source_->PauseReading();
    else
        source_->SetReadLimit(faults_->ReadLimit());
}

void Direction::write(const QByteArray& Title, const QByteArray& Data, bool Passed) const
{
    WriteLogEntry(color_, Title, Data,
                  EntryOrigin{pair_, Passed ? titles_.Way : StreamDirection::None},
                  Title == titles_.From ? EntryKind::Traffic : EntryKind::Notice);
}

void Direction::SourceData()
{
    SourceChunk(source_->ReceiveStr());
}

void Direction::SourceChunk(QByteArray chunk)
{
    if (chunk.isEmpty())
        return;
    if (chunkProbe)
        chunkProbe(chunk);
    if (faults_) {
        faults_->Spent(chunk.size());
        applyReadFaults();
    }

    if (endedByUser_ && end_ != End::Failed) {
        write(titles_.From, chunk);
        LossFacts lost;
        lost.Sink = titles_.Way == StreamDirection::Upstream ? LossFacts::Side::Remote
                                                             : LossFacts::Side::Local;
        lost.Bytes = chunk.size();
        lost.Why = LossFacts::Cause::Aborted;
        write(titles_.SinkClosed, LossSentence(lost));
        return;
    }
    if (end_ == End::Failed) {
        if (silent_)
            return;
        // The chunk is logged as it came, and the entry after it says that it went nowhere; the
        // source is closed then, since nothing it sends can arrive.
        write(titles_.From, chunk);
        LossFacts lost = loss_;
        lost.Bytes = chunk.size();
        lost.AtLeast = false;
        write(titles_.SinkClosed, LossSentence(lost));
        // A source that gets a reset after its own queue keeps it: the reset comes then.
        if (!source_->ResetPending())
            source_->CloseDelayed();
        return;
    }

    if (sink_ && sink_->State() == wsConnected) {
        // Gathered bytes (left by a chunk that arrived before the connect) go first, in one
        // chunk with this one.
        if (!held_.isEmpty()) {
            held_.append(chunk);
            chunk = std::exchange(held_, QByteArray());
        }
        forward(std::move(chunk));
        if (queued() >= TClient::kQueueBound)
            source_->PauseReading();
    } else {
        if (held_.isEmpty())
            held_ = std::move(chunk);
        else
            held_.append(chunk);
        // The sink is still being reached: the system holds further bytes for us and pushes back
        // on the source until the connect is done.
        if (held_.size() >= TClient::kQueueBound)
            source_->PauseReading();
    }
    if (burst_++ == 0) {
        burstStart_ = std::chrono::steady_clock::now();
    } else if (burst_ >= kBurstChunks ||
               (burst_ % kBurstCheckEvery == 0 &&
                std::chrono::steady_clock::now() - burstStart_ >= kBurstTime)) {
        yield();
    }
}

void Direction::forwardHeld()
{
    if (held_.isEmpty())
        return;
    forward(std::exchange(held_, QByteArray()));
    if (queued() >= TClient::kQueueBound)
        source_->PauseReading();
}

qint64 Direction::sinkBuffered() const
{
    return sinkTls_ && sinkTls_->Engaged() ? sinkTls_->BufferedSendBytes()
                                           : sink_->BufferedSendBytes();
}

void Direction::sendToSink(const QByteArray& Data)
{
    // A sink armed for an upgrade that has not started yet still takes the stream's plaintext.
    if (sinkTls_ && sinkTls_->Active())
        sinkTls_->SendPlaintext(Data);
    else
        sink_->SendStr(Data);
}

void Direction::endSink()
{
    if (sinkTls_ && sinkTls_->Engaged())
        sinkTls_->Close();
    else
        sink_->ShutDown(1);
    // The user's Close does not wait for the sink's peer to end its own stream.
    if (endedByUser_)
        sink_->EndAfterDrain();
}

void Direction::forward(QByteArray&& Data)
{
    if (faults_ && faults_->Delays())
        faults_->Delay(std::move(Data));
    else
        send(std::move(Data));
}

void Direction::delayedDue(QByteArray Chunk)
{
    if (end_ == End::Failed)
        return;
    send(std::move(Chunk));
    if (end_ == End::Failed)
        return;
    // The end that came while chunks waited follows the last of them.
    if (DelayedBytes() == 0) {
        if (pendingEnd_ == PendingEnd::End)
            endSink();
        else if (pendingEnd_ == PendingEnd::Reset)
            sink_->ResetAfterDrain();
        pendingEnd_ = PendingEnd::None;
    }
    // A source paused while the line was full is read again once there is room.
    resumeIfRoom();
}

void Direction::endSinkAfterDelay()
{
    if (DelayedBytes() > 0)
        pendingEnd_ = PendingEnd::End;
    else
        endSink();
}

void Direction::resetSinkAfterDelay()
{
    if (DelayedBytes() > 0)
        pendingEnd_ = PendingEnd::Reset;
    else
        sink_->ResetAfterDrain();
}

void Direction::send(QByteArray&& Data)
{
    const qint64 cut = pairFaults_ ? pairFaults_->Pass(Data) : 0;
    const bool bound = pairFaults_ && pairFaults_->Fired();
    if (!Data.isEmpty())
        sendPassed(std::move(Data));
    if (bound && OnResetBound)
        OnResetBound(*this, cut);
}

void Direction::sendPassed(QByteArray&& Data)
{
    traffic_.color = color_;
    traffic_.origin = EntryOrigin{pair_, titles_.Way};
    traffic_.data = std::move(Data);
    WriteLogEntry(traffic_);
    // The entry gives its data up before the send, so that it pins no bytes until the next chunk.
    const QByteArray sent = std::move(traffic_.data);
    sendToSink(sent);
    if (counted_)
        counted_->fetch_add(sent.size(), std::memory_order_relaxed);
}

void Direction::SourceEnded()
{
    if (end_ != End::Open)
        return;
    if (sink_ && sink_->State() == wsConnected) {
        forwardHeld();
        end_ = End::Finished;
        endSinkAfterDelay();
    } else {
        end_ = End::SourceEnded;
    }
}

void Direction::SourceFailed()
{
    if (end_ == End::Failed || end_ == End::SourceFailed)
        return;
    const bool connected = sink_ && sink_->State() == wsConnected;
    end_ = End::SourceFailed;
    if (!connected) {
        held_.clear();
        return;
    }
    forwardHeld();
    resetSinkAfterDelay();
}

void Direction::EndByUser()
{
    if (endedByUser_ || !source_ || !sink_)
        return;
    endedByUser_ = true;
    source_->PauseReading();
    if (sink_->State() != wsConnected)
        return;
    if (end_ == End::Open) {
        forwardHeld();
        end_ = End::Finished;
        endSinkAfterDelay();
    } else if (end_ == End::Finished && pendingEnd_ == PendingEnd::None) {
        // The source had ended already and the sink has its end: it now closes once its peer
        // has taken everything.
        sink_->EndAfterDrain();
    }
}

void Direction::SinkConnected()
{
    sinkReached_ = true;
    if (end_ == End::Failed || end_ == End::Finished || end_ == End::SourceFailed)
        return;
    forwardHeld();
    if (end_ == End::SourceEnded) {
        end_ = End::Finished;
        endSinkAfterDelay();
    }
    resumeIfRoom();
}

void Direction::SinkDrained()
{
    resumeIfRoom();
}

void Direction::SinkFailed(LossFacts Loss, Report How)
{
    if (end_ == End::Failed)
        return;
    // A sink that was being reset after its queue was not carrying a stream of its own any more.
    const bool wasCarrying = end_ == End::Open || end_ == End::SourceEnded;
    end_ = End::Failed;
    silent_ = How == Report::Silent;
    Loss.Bytes += held_.size();
    held_.clear();
    if (faults_)
        Loss.Bytes += faults_->DropDelayed();
    pendingEnd_ = PendingEnd::None;
    loss_ = Loss;
    if (How == Report::Logged && (Loss.Bytes > 0 || (wasCarrying && titles_.LogEveryFailure)))
        write(titles_.SinkClosed, LossSentence(Loss));
    // A source that was paused for this sink is read again, so that its own end is noticed.
    resumeIfRoom();
}

bool Direction::mayRead() const
{
    if (endedByUser_ || (faults_ && faults_->HoldsReading()))
        return false;
    if (end_ == End::Failed)
        return true;
    // The sink is being reset after its queue: nothing more is taken for it, so that the drain
    // a user's Close asks for comes to an end.
    if (end_ == End::SourceFailed)
        return false;
    if (sink_ && sink_->State() == wsConnected)
        return queued() < TClient::kQueueBound;
    return held_.size() < TClient::kQueueBound;
}

void Direction::resumeIfRoom()
{
    if (source_ && source_->ReadingPaused() && mayRead()) {
        if (faults_)
            source_->SetReadLimit(faults_->ReadLimit());
        source_->ResumeReading();
    }
}

// A source that has handed on a burst of chunks pauses and resumes from the event loop, so that
// the window, the other pairs and the sends in progress get their turn. A source paused by the
// flow control stays paused: its sink's drain resumes it.
void Direction::yield()
{
    burst_ = 0;
    if (source_->ReadingPaused())
        return;
    source_->PauseReading();
    QTimer::singleShot(0, source_, [this] { resumeIfRoom(); });
}
