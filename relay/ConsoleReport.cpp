#include "ConsoleReport.h"

#include "DescriptorOutput.h"
#include "PairBook.h"
#include "ThreadName.h"

#include <QHostAddress>

#include <algorithm>
#include <chrono>
#include <exception>
#include <sys/stat.h>
#include <utility>

namespace {

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool descriptorWaitsForReader(int fd)
{
    struct stat st = {};
    return ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode);
}

QString endpointText(quint32 address, quint16 port)
{
    return QStringLiteral("%1.%2.%3.%4:%5")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF)
        .arg(port);
}

QString endpointText(const PairEndpoints::IPv6Bytes& address, quint16 port)
{
    Q_IPV6ADDR bytes;
    std::copy(address.begin(), address.end(), bytes.c);
    return QStringLiteral("[%1]:%2").arg(QHostAddress(bytes).toString()).arg(port);
}

// A line shows the log's words as they are, except what would break it or move the terminal's
// cursor: control characters become blanks.
QString oneLine(const QString& text)
{
    QString result = text.left(ConsoleReport::kMaxLineChars);
    for (QChar& c : result) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F ||
            (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            c = QLatin1Char(' ');
    }
    if (text.size() > ConsoleReport::kMaxLineChars)
        result += QStringLiteral("...");
    return result;
}

} // namespace

ConsoleReport::ConsoleReport(bool Verbose, const PairBook* Pairs, int Fd)
    : verbose_(Verbose), pairs_(Pairs), fd_(Fd), waitsForReader_(descriptorWaitsForReader(Fd))
{
    thread_ = std::thread([this] {
        NameThisThread("stderr");
        run();
    });
}

ConsoleReport::~ConsoleReport()
{
    finish();
}

QString ConsoleReport::LineFor(const LogEntry& Entry, bool Verbose, const PairBook* Pairs)
{
    if (Entry.kind != EntryKind::Notice)
        return QString();
    // The connection lines are the common notices; without Verbose they cost one comparison.
    if (!Verbose && Entry.origin.pair != 0 && !Entry.title.startsWith("Error"))
        return QString();
    const QString title = QString::fromUtf8(Entry.title);
    const QString data = QString::fromUtf8(Entry.data);
    const quint32 pair = Entry.origin.pair;
    if (pair == 0)
        return oneLine(data.isEmpty() ? title : title + QStringLiteral(": ") + data);
    const QString prefix = QStringLiteral("pair %1: ").arg(pair);
    if (title.startsWith(QLatin1String("Error"))) {
        // A reason that repeats the title ("Remote not reached: Connection refused") stands for
        // both.
        const QString what = title.section(QLatin1Char(':'), 1).trimmed();
        if (data.isEmpty())
            return oneLine(prefix + title);
        if (!what.isEmpty() && data.startsWith(what))
            return oneLine(prefix + QStringLiteral("Error: ") + data);
        return oneLine(prefix + title + QStringLiteral(": ") + data);
    }
    if (!Verbose)
        return QString();
    const PairEndpoints ends = Pairs ? Pairs->endpoints(pair) : PairEndpoints();
    const QString local = !ends.localKnown ? QStringLiteral("an unknown address")
                          : ends.localIPv6 ? endpointText(ends.localAddress6, ends.localPort)
                                           : endpointText(ends.localAddress, ends.localPort);
    if (title == QLatin1String("Connection Opened")) {
        const QString remote = !ends.remoteKnown ? QStringLiteral("an unknown address")
                               : ends.remoteIPv6
                                   ? endpointText(ends.remoteAddress6, ends.remotePort)
                                   : endpointText(ends.remoteAddress, ends.remotePort);
        return prefix + QStringLiteral("connection opened from %1 to %2").arg(local, remote);
    }
    if (title == QLatin1String("Connection Closed"))
        return prefix + QStringLiteral("connection from %1 closed: %2 bytes to the remote, %3 to "
                                       "the local side")
                            .arg(local)
                            .arg(ends.upstreamBytes)
                            .arg(ends.downstreamBytes);
    return oneLine(prefix + (data.isEmpty() ? title : title + QStringLiteral(": ") + data));
}

void ConsoleReport::entry(const LogEntry& Entry, const EntryStamp&) noexcept
{
    // Traffic is never told, so the common entry costs one comparison.
    if (Entry.kind != EntryKind::Notice)
        return;
    try {
        const QString text = LineFor(Entry, verbose_, pairs_);
        if (!text.isEmpty())
            queue(QByteArrayLiteral("trafficlens: ") + text.toLocal8Bit() + '\n');
    } catch (const std::exception&) {
        const std::lock_guard lock(mutex_);
        ++dropped_;
    }
}

void ConsoleReport::line(const QString& Text)
{
    queue(QByteArrayLiteral("trafficlens: ") + oneLine(Text).toLocal8Bit() + '\n');
}

void ConsoleReport::queue(QByteArray text) noexcept
{
    bool direct = false;
    try {
        const std::lock_guard lock(mutex_);
        if (finished_) {
            direct = true;
        } else if (queuedBytes_ + text.size() > kMaxQueuedBytes) {
            ++dropped_;
            return;
        } else {
            queuedBytes_ += text.size();
            queue_.push_back(std::move(text));
        }
    } catch (const std::exception&) {
        return;
    }
    if (direct) {
        // After the end of the thread only the program's last words come, on the main thread.
        WriteAllTo(fd_, text, waitsForReader_, [](qint64) { return true; });
        return;
    }
    wake_.notify_one();
}

void ConsoleReport::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        std::deque<QByteArray> batch;
        batch.swap(queue_);
        queuedBytes_ = 0;
        const qint64 dropped = std::exchange(dropped_, 0);
        lock.unlock();
        QByteArray text;
        for (const QByteArray& line : batch)
            text += line;
        if (dropped > 0)
            text += QByteArrayLiteral("trafficlens: ") + QByteArray::number(dropped) +
                    " lines were not shown: the standard error did not keep up\n";
        const int error = WriteAllTo(fd_, text, waitsForReader_, [this](qint64 idleMs) {
            const std::lock_guard giveUp(mutex_);
            return finishingSinceMs_ != 0 &&
                   (idleMs >= kFinishWaitMs || steadyMs() - finishingSinceMs_ >= kFinishMostMs);
        });
        lock.lock();
        // Nothing can be told about a standard error that fails; what comes is let go.
        if (error != 0) {
            queue_.clear();
            queuedBytes_ = 0;
            if (ending_)
                return;
        }
    }
}

void ConsoleReport::finish()
{
    {
        const std::lock_guard lock(mutex_);
        if (finished_)
            return;
        ending_ = true;
        finishingSinceMs_ = steadyMs();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    const std::lock_guard lock(mutex_);
    finished_ = true;
}
