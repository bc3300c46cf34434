#include "BackgroundWriter.h"
#include "SystemErrorText.h"

#include "ThreadName.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

BackgroundWriter::BackgroundWriter(int Fd, const char* ThreadName) : fd_(Fd)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    thread_ = std::thread([this, ThreadName] {
        NameThisThread(ThreadName);
        run();
    });
}

BackgroundWriter::~BackgroundWriter()
{
    finish();
}

qint64 BackgroundWriter::queuedBytes() const
{
    const std::lock_guard lock(mutex_);
    return queued_;
}

bool BackgroundWriter::failed() const
{
    const std::lock_guard lock(mutex_);
    return errno_ != 0;
}

QString BackgroundWriter::failure() const
{
    const std::lock_guard lock(mutex_);
    return errno_ ? SystemErrorText::ofErrno(errno_) : QString();
}

qint64 BackgroundWriter::writeData(const char* Data, qint64 Size)
{
    QByteArray copy(Data, qsizetype(Size));
    {
        const std::lock_guard lock(mutex_);
        if (errno_ != 0) {
            setErrorString(SystemErrorText::ofErrno(errno_));
            return -1;
        }
        queued_ += Size;
        queue_.push_back(std::move(copy));
    }
    wake_.notify_one();
    return Size;
}

void BackgroundWriter::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        const QByteArray chunk = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        // Each chunk ends on a boundary of what its producer writes (a whole block, say), so a
        // failed write is cut back to where its chunk began: the file then ends at the last whole
        // chunk instead of in the middle of one. A descriptor without a position (a pipe) keeps
        // what it was sent.
        const off_t chunkStart = ::lseek(fd_, 0, SEEK_CUR);
        const char* data = chunk.constData();
        qint64 left = chunk.size();
        int error = 0;
        while (left > 0) {
            const ssize_t n = ::write(fd_, data, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? errno : ENOSPC;
                break;
            }
            data += n;
            left -= n;
        }
        if (error != 0 && chunkStart >= 0 && ::ftruncate(fd_, chunkStart) == 0)
            ::lseek(fd_, chunkStart, SEEK_SET);
        lock.lock();
        queued_ -= chunk.size();
        if (error != 0 && errno_ == 0)
            errno_ = error;
        if (errno_ != 0) {
            // Nothing after a failed write can make the file whole; the rest is dropped.
            for (const QByteArray& rest : queue_)
                queued_ -= rest.size();
            queue_.clear();
        }
    }
}

void BackgroundWriter::abandon()
{
    {
        const std::lock_guard lock(mutex_);
        for (const QByteArray& rest : queue_)
            queued_ -= rest.size();
        queue_.clear();
    }
    finish();
}

bool BackgroundWriter::finish()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
    const std::lock_guard lock(mutex_);
    return errno_ == 0;
}
