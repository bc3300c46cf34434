#pragma once

#include "EntryListener.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class PairBook;

// What the relay tells on its standard error while it runs, one line each, every line beginning
// with "trafficlens: ": listening started and stopped (said by its owner through line()), every
// error entry of a pair ("Error: ..." with its reason), every notice of the log's own (a capture
// that stopped, say), the problems of the text log file, and with Verbose a line for every
// connection opened and closed, with its addresses and the bytes it passed. Traffic is never told
// here: the log file and the capture hold it.
//
// Threads. Entries come from the log's appenders under its append mutex, and lines from any
// thread; both only queue the line. A thread of its own ("stderr") writes them, so a standard
// error that a terminal or a pipe takes slowly never holds up the relay. Above kMaxQueuedBytes
// lines are dropped and counted, and the count is told once the queue has room again.
// finish() writes what is left, waiting at most kFinishWaitMs for a reader that has stopped, and at
// most kFinishMostMs in all for one that still reads.
class ConsoleReport : public EntryListener
{
public:
    static constexpr qsizetype kMaxQueuedBytes = qsizetype(1) << 20;
    static constexpr int kFinishWaitMs = 5000;
    // However slowly a reader still reads, the end waits no longer than this for it.
    static constexpr qint64 kFinishMostMs = 60000;
    // A reason longer than this is cut, so that one line stays one line on a terminal's screen.
    static constexpr qsizetype kMaxLineChars = 1000;

    // Pairs gives the connection lines their addresses; it must outlive the report.
    ConsoleReport(bool Verbose, const PairBook* Pairs, int Fd = 2);
    ~ConsoleReport() override;

    // Queues one line; the prefix and the line break are added.
    void line(const QString& Text);
    void entry(const LogEntry& Entry, const EntryStamp& Stamp) noexcept override;
    // Writes what is queued and ends the thread; later lines are written at once by the caller.
    void finish();

    // The line an entry gives, empty for one that is not told; for tests.
    static QString LineFor(const LogEntry& Entry, bool Verbose, const PairBook* Pairs);

private:
    void queue(QByteArray text) noexcept;
    void run();

    const bool verbose_;
    const PairBook* pairs_;
    const int fd_;
    const bool waitsForReader_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<QByteArray> queue_;
    qsizetype queuedBytes_ = 0;
    qint64 dropped_ = 0;
    bool ending_ = false;
    bool finished_ = false;
    qint64 finishingSinceMs_ = 0; // steady clock, 0 while the program runs
    std::thread thread_;
};
