#include "PairStates.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMutexLocker>

PairRecord::PairRecord(quint64 Sequence, quint32 Number, qint64 StartMs,
                       std::shared_ptr<std::atomic<quint64>> Changes)
    : sequence_(Sequence), number_(Number), startMs_(StartMs), changes_(std::move(Changes))
{
}

QString PairRecord::LocalAddress() const
{
    QMutexLocker locker(&textLock_);
    return local_;
}

QString PairRecord::RemoteAddress() const
{
    QMutexLocker locker(&textLock_);
    return remote_;
}

QString PairRecord::TlsText() const
{
    QMutexLocker locker(&textLock_);
    return tls_;
}

void PairRecord::SetColor(TColor Color)
{
    color_.store(Color, std::memory_order_relaxed);
    changed();
}

void PairRecord::SetState(State Value)
{
    if (CurrentState() == Value)
        return;
    state_.store(quint8(Value), std::memory_order_relaxed);
    changed();
}

void PairRecord::SetLocalAddress(const QString& Text)
{
    {
        QMutexLocker locker(&textLock_);
        local_ = Text;
    }
    changed();
}

void PairRecord::SetRemoteAddress(const QString& Text)
{
    {
        QMutexLocker locker(&textLock_);
        remote_ = Text;
    }
    changed();
}

void PairRecord::SetTlsText(const QString& Text)
{
    {
        QMutexLocker locker(&textLock_);
        tls_ = Text;
    }
    changed();
}

// The words are English, as everything the relay records is; the Connections window shows them
// in the user's language through the translation under its model's name.
QString PairRecord::StateText(State Value)
{
    switch (Value) {
    case State::Connecting:
        return QString::fromLatin1(QT_TRANSLATE_NOOP("ConnectionsModel", "connecting"));
    case State::Open:
        return QString::fromLatin1(QT_TRANSLATE_NOOP("ConnectionsModel", "open"));
    case State::HalfClosedLocal:
        return QString::fromLatin1(
            QT_TRANSLATE_NOOP("ConnectionsModel", "half-closed: local ended"));
    case State::HalfClosedRemote:
        return QString::fromLatin1(
            QT_TRANSLATE_NOOP("ConnectionsModel", "half-closed: remote ended"));
    case State::Closing:
        return QString::fromLatin1(QT_TRANSLATE_NOOP("ConnectionsModel", "closing"));
    case State::Closed:
        return QString::fromLatin1(QT_TRANSLATE_NOOP("ConnectionsModel", "closed"));
    case State::Failed:
        return QString::fromLatin1(QT_TRANSLATE_NOOP("ConnectionsModel", "failed"));
    case State::ClosedByUser:
        return QString::fromLatin1(QT_TRANSLATE_NOOP("ConnectionsModel", "closed by user"));
    case State::ResetByUser:
        return QString::fromLatin1(QT_TRANSLATE_NOOP("ConnectionsModel", "reset by user"));
    }
    return QString();
}

PairStates::PairStates(int EndedBound)
    : endedBound_(EndedBound < 0 ? 0 : EndedBound),
      changes_(std::make_shared<std::atomic<quint64>>(0))
{
}

std::shared_ptr<PairRecord> PairStates::Open(quint32 Number)
{
    std::shared_ptr<PairRecord> record;
    {
        QMutexLocker locker(&lock_);
        record = std::make_shared<PairRecord>(++lastSequence_, Number,
                                              QDateTime::currentMSecsSinceEpoch(), changes_);
        kept_.emplace(record->Sequence(), record);
    }
    changes_->fetch_add(1, std::memory_order_release);
    return record;
}

void PairStates::End(const std::shared_ptr<PairRecord>& Record, PairRecord::State Final)
{
    if (!Record || Record->Ended())
        return;
    Record->SetState(Final);
    // A pair that ends within the same millisecond as it started still reads as ended.
    Record->endMs_.store(std::max(QDateTime::currentMSecsSinceEpoch(), Record->StartMs() + 1),
                         std::memory_order_release);
    Record->changed();
    {
        QMutexLocker locker(&lock_);
        endedOrder_.push_back(Record->Sequence());
        while (endedOrder_.size() > size_t(endedBound_)) {
            const auto found = kept_.find(endedOrder_.front());
            endedOrder_.pop_front();
            if (found == kept_.end())
                continue;
            const std::shared_ptr<PairRecord>& old = found->second;
            folded_.Pairs += 1;
            folded_.Bytes += old->ToRemote.load(std::memory_order_relaxed) +
                             old->ToLocal.load(std::memory_order_relaxed);
            old->folded_.store(true, std::memory_order_release);
            kept_.erase(found);
        }
    }
    changes_->fetch_add(1, std::memory_order_release);
}

PairStates::Folded PairStates::FoldedSoFar() const
{
    QMutexLocker locker(&lock_);
    return folded_;
}

std::vector<std::shared_ptr<PairRecord>> PairStates::After(quint64 Sequence) const
{
    QMutexLocker locker(&lock_);
    std::vector<std::shared_ptr<PairRecord>> found;
    for (auto it = kept_.upper_bound(Sequence); it != kept_.end(); ++it)
        found.push_back(it->second);
    return found;
}

qsizetype PairStates::KeptCount() const
{
    QMutexLocker locker(&lock_);
    return qsizetype(kept_.size());
}
