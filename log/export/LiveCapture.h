#pragma once

#include "EntryOrigin.h"

#include <QByteArrayView>
#include <QFile>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

class BackgroundWriter;
class PairBook;
class PcapngStreams;
class QTimer;

// A pcapng capture written while the relay runs: every entry of a pair goes to the file as it is
// added (see PcapngStreams), and what is gathered is handed to the system at least every
// kFlushMs, so a packet analyser can read the file during the run. The capture sees the bytes that
// the relay hands the log, whether or not the log could keep them.
//
// The writes themselves go to a thread of their own (BackgroundWriter), so a disk that the system
// throttles never holds up the relay; when more than kMaxQueuedBytes wait for that disk, the
// capture stops rather than grow in memory. A capture that cannot write stops for good and says
// why once (stopped() and error()); the log and the relay go on without it.
//
// Writing to a temporary file that replaces the target only once it is complete, as Save does,
// was rejected: an analyser reads the capture during the run, under its own name. So only the
// start is made safe that way (the header goes to a new file beside the target, which takes the
// target's name once the header is written, so an earlier capture survives any start that fails),
// and later writes are safe in another way: each chunk handed to the writer thread is whole
// blocks, and a failed write is cut back to the end of the last whole one, so a full disk leaves
// a file that reads to its end.
//
// Entries come from whichever thread appends them to the log, while the flush timer runs on the
// capture's own thread, so entry() and flush() take the capture's mutex in turn.
class LiveCapture : public QObject
{
    Q_OBJECT

public:
    static constexpr int kFlushMs = 500;
    static constexpr qint64 kMaxQueuedBytes = qint64(256) << 20;

    LiveCapture(const PairBook& Pairs, QObject* Parent = nullptr);
    ~LiveCapture() override;

    // Writes the capture's header to a new file that then replaces Path (a device or a pipe is
    // written in place); false with error() on failure, and then an earlier file at Path is kept.
    bool open(const QString& Path);
    void entry(const EntryOrigin& Origin, qint64 TimeUs, QByteArrayView Data) noexcept;
    // Hands what is gathered to the system.
    void flush() noexcept;
    bool stopped() const
    {
        const std::lock_guard lock(mutex_);
        return stopped_;
    }
    QString error() const
    {
        const std::lock_guard lock(mutex_);
        return error_;
    }
    QString path() const { return path_; }

signals:
    // The capture has stopped because of Error.
    void failed(const QString& Error);

private:
    void fail(const QString& why);

    // Recursive, since a failure is reported (failed) while it is held, and a handler connected
    // directly may ask stopped() and error().
    mutable std::recursive_mutex mutex_;
    std::unique_ptr<QFile> file_;
    QString path_;
    const PairBook& pairs_;
    std::unique_ptr<BackgroundWriter> writer_;
    std::unique_ptr<PcapngStreams> streams_;
    QTimer* timer_ = nullptr;
    bool dirty_ = false;
    bool stopped_ = true;
    QString error_;
};
