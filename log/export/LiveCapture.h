#pragma once

#include "EntryOrigin.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class BackgroundWriter;
class PairBook;
class PcapngStreams;
class TrafficFile;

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
// a file that reads to its end. The new file is its owner's alone from its first moment, and a
// symbolic link at the name is refused (TrafficFile), since the capture holds the plaintext of
// TLS pairs.
//
// Entries come from whichever thread appends them to the log, and the appender only queues them:
// a thread of the capture's own ("capture") turns them into pcapng blocks, in the order they were
// queued, and hands what it made to the writer at least every kFlushMs. So a relay thread pays a
// queue push per entry, the data shared rather than copied, and never the encoding. Entries
// queued beyond kMaxQueuedBytes stop the capture like a disk that does not keep up.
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
    // The two halves of open(), for a capture that must see every entry from a moment on but may
    // take its name only later (a relay that captures from its first pair, yet leaves an earlier
    // file as it was when it cannot listen): prepare() writes the header to the new file and
    // starts the encoding, so entries are taken from then on; publish() gives the file its name.
    // A capture deleted before publish() removes its file.
    bool prepare(const QString& Path);
    bool publish();
    // Queues an entry; any thread may call it.
    void entry(const EntryOrigin& Origin, qint64 TimeUs, const QByteArray& Data) noexcept;
    // Makes the blocks of every entry queued so far and hands them to the system.
    void flush() noexcept;
    bool stopped() const { return stopped_.load(); }
    QString error() const
    {
        const std::lock_guard lock(encodeMutex_);
        return error_;
    }
    QString path() const { return path_; }

signals:
    // The capture has stopped because of Error.
    void failed(const QString& Error);

private:
    struct Queued
    {
        EntryOrigin origin;
        qint64 timeUs = 0;
        QByteArray data;
    };

    void run();
    // Encodes what is queued; with Force, or once kFlushMs have passed, hands it to the writer.
    // The caller holds encodeMutex_.
    void encodeQueued(bool force);
    void fail(const QString& why);

    // Held while entries are encoded, so that they go out in the order they were queued; taken
    // before queueMutex_. Recursive, since a failure is reported (failed) while it is held, and a
    // handler connected directly may ask error().
    mutable std::recursive_mutex encodeMutex_;
    std::mutex queueMutex_;
    std::condition_variable wake_;
    std::deque<Queued> queue_;
    qint64 queuedBytes_ = 0;
    bool overflowed_ = false;
    bool ending_ = false;
    std::atomic<bool> stopped_{true};
    std::chrono::steady_clock::time_point lastFlush_;
    std::thread thread_;
    std::unique_ptr<TrafficFile> file_;
    QString path_;
    bool published_ = false;
    const PairBook& pairs_;
    std::unique_ptr<BackgroundWriter> writer_;
    std::unique_ptr<PcapngStreams> streams_;
    bool dirty_ = false;
    QString error_;
};
