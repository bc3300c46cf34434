#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// A write-only device that hands what it is given to a thread of its own, which writes it to a
// file descriptor. The window's thread only copies bytes into a queue, so a write that the system
// throttles (dirty pages above their limit make write() sleep for tens or hundreds of
// milliseconds) holds up that thread and not the window. The queue is bounded by its user, who
// asks queuedBytes() before producing more. Every write() call of the user is one chunk; when a
// chunk cannot be written whole, the file is cut back to the end of the chunk before it.
class BackgroundWriter : public QIODevice
{
public:
    // Fd stays owned by the caller and must stay open until finish() has returned. The writing
    // thread is named ThreadName, which must outlive the writer (a literal).
    BackgroundWriter(int Fd, const char* ThreadName);
    ~BackgroundWriter() override;

    // Bytes given and not yet written.
    qint64 queuedBytes() const;
    // Whether a write has failed; the reason then.
    bool failed() const;
    QString failure() const;
    // Writes what is queued, ends the thread and tells whether everything was written. May be
    // called from another thread once the producer has stopped.
    bool finish();
    // Drops what is queued and ends the thread after the write under way, for a file that is
    // thrown away.
    void abandon();

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* Data, qint64 Size) override;

private:
    void run();

    const int fd_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<QByteArray> queue_;
    qint64 queued_ = 0;
    bool stopping_ = false;
    int errno_ = 0;
    std::thread thread_;
};
