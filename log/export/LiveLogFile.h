#pragma once

#include "EntryListener.h"
#include "EntryText.h"
#include "PendingFile.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The log's text written to a file while the program runs, every entry as Save log writes it
// (EntryText), as it is added: with or without a log window, and whether or not the store keeps
// the entry.
//
// Threads. The appenders only queue: entry() takes the entry and its stamp (the data shared, not
// copied) under the log's append mutex, so the queue holds the entries in the log's order. A
// thread of its own ("log file") takes what is queued in one go, makes the text and writes it,
// at least every kFlushMs and at once when entries come, so a reader following the file sees an
// entry well within a second. A writer that falls behind (a slow disk, a reader of a pipe that
// does not keep up) never holds up the relay: above kMaxQueuedBytes new entries are dropped and
// counted, and the owner is told, once when dropping begins and then with the count, at most
// every kReportMs, until the file has caught up. A write that fails (a full disk, a pipe closed
// by its reader) stops the file for good, told once; the relay and the log go on without it.
//
// At the end, finish() writes what is queued; a reader that has stopped reading is waited for at
// most kFinishWaitMs, one that still reads however slowly at most kFinishMostMs in all, and what
// could not be written then is told.
//
// A large batch (a writer behind a fast relay, above all in hex mode, which makes more than four
// bytes of text of every byte) is cut into slices of about kSliceBytes, each made into text on a
// thread of its own, at most one more slice at once than formatters() (a quarter of the CPUs, at
// most four), while this thread writes the texts already made, in order; each slice's EntryText is
// told how the text before it ends, so the file is the same as one EntryText would make. A batch of
// one slice is made here. One thread making all the text was rejected: it cannot format and write
// as fast as the relay moves bytes.
//
// The rejected alternative, writing from the appender under the append mutex, would put every
// relay thread behind the file's slowest write, and a pipe whose reader pauses would stop the
// relay.
class LiveLogFile : public EntryListener
{
public:
    static constexpr qint64 kMaxQueuedBytes = qint64(64) << 20;
    static constexpr int kFlushMs = 1000;
    static constexpr int kReportMs = 10000;
    static constexpr int kFinishWaitMs = 10000;
    // However slowly a reader still reads, the end waits no longer than this for it.
    static constexpr qint64 kFinishMostMs = 300000;
    // The data of one slice of a batch that is made into text on a thread of its own.
    static constexpr qint64 kSliceBytes = qint64(512) << 10;

    // Problems are told to Report, from the writer's thread or the caller's, one sentence each.
    using Report = std::function<void(const QString& Problem)>;
    explicit LiveLogFile(Report Problems);
    ~LiveLogFile() override;

    // Opens Path (see PendingFile) and starts taking entries; false with error() when it cannot
    // be written. The file takes its name with publish().
    bool prepare(const QString& Path);
    bool publish();
    QString error() const { return error_; }
    QString path() const { return file_.path(); }

    void entry(const LogEntry& Entry, const EntryStamp& Stamp) noexcept override;

    // Writes what is queued and ends the thread; no entry may be added afterwards.
    void finish();
    bool stopped() const { return stopped_.load(); }
    // The entries dropped because the writer fell behind, since the start.
    qint64 droppedEntries() const;
    // What waits in the queue now, as counted against kMaxQueuedBytes; a producer that wants no
    // drop (a benchmark) can hold back while it is high.
    qint64 queuedBytes() const;

private:
    struct Queued
    {
        LogEntry entry;
        EntryStamp stamp;
    };

    void run();
    void writeBatch(const std::deque<Queued>& batch, std::vector<QByteArray>& spare);
    bool write(QByteArray& text);
    void stop(const QString& why);
    void reportDropped(bool caughtUp);

    Report report_;
    PendingFile file_;
    QString error_;
    bool lastLineEmpty_ = true;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Queued> queue_;
    qint64 queuedBytes_ = 0;
    bool ending_ = false;
    bool dropping_ = false;
    qint64 droppedSinceReport_ = 0;
    qint64 droppedBytesSinceReport_ = 0;
    qint64 droppedInAll_ = 0;
    std::chrono::steady_clock::time_point lastReport_;
    std::atomic<bool> stopped_{true};
    std::atomic<qint64> finishingSinceMs_{0}; // steady clock, 0 while the program runs
    std::thread thread_;
};
