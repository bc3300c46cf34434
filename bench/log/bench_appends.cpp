// Measures appends to the log from several threads at once, as relay threads make them: each
// thread runs an event loop of its own and appends a batch of entries through TLog::Add in each
// turn, while the window's thread runs its own loop and takes the notifications. Prints the appends
// per second of 76-byte and 64 KiB entries from 1, 2, 4 and 8 threads, the process's minor page
// faults per GiB logged and its resident memory at the end. Run a Release build by hand, with the
// offscreen platform unless another one is set.
//
//   bench_appends [MiB]        (the data appended per run, 512 MiB by default; the spill needs that
//                               much free disk in TMPDIR or the cache folder)
//   bench_appends faults [GiB] (minor faults of each GiB of 64 KiB entries from one thread, 4 GiB
//                               by default: the first GiB shows the fresh pages, the rest the
//                               reuse)
//   bench_appends faults [GiB] fill
//                              (the same after 2 GiB written to a file in the spill's folder, read
//                               back and deleted, so that the log starts on freed page cache)

#include "LogStore.h"
#include "SpillFile.h"
#include "TLog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kBatch = 64;

qint64 minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

class Appender : public QThread
{
public:
    Appender(TLog& Log, quint32 Pair, qint64 Count, const QByteArray& Data)
        : log_(Log), pair_(Pair), count_(Count), data_(Data)
    {
    }

protected:
    void run() override
    {
        QEventLoop loop;
        QTimer turn;
        turn.setInterval(0);
        qint64 done = 0;
        QObject::connect(&turn, &QTimer::timeout, &loop, [&] {
            for (int k = 0; k < kBatch && done < count_; ++k, ++done)
                log_.Add(LogEntry{TColor(pair_), "From Local",
                                  EntryOrigin{pair_, StreamDirection::Upstream}, data_});
            if (done >= count_)
                loop.quit();
        });
        turn.start();
        loop.exec();
    }

private:
    TLog& log_;
    const quint32 pair_;
    const qint64 count_;
    const QByteArray data_;
};

// Appends Bytes in entries of Size from Threads threads into a fresh log; the appends per second.
double appendsPerSecond(int threads, qsizetype size, qint64 bytes)
{
    TLog log;
    const qint64 perThread = std::max<qint64>(1, bytes / size / threads);
    const QByteArray data(size, 'a');
    std::vector<std::unique_ptr<Appender>> appenders;
    for (int t = 0; t < threads; ++t)
        appenders.push_back(std::make_unique<Appender>(log, quint32(t + 1), perThread, data));
    QElapsedTimer clock;
    clock.start();
    for (auto& a : appenders)
        a->start();
    QDeadlineTimer deadline(600000);
    for (auto& a : appenders) {
        while (!a->wait(10) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    QCoreApplication::processEvents();
    if (log.Store().stopped())
        std::printf("  (the log stopped during the run)\n");
    return double(perThread * threads) / seconds;
}

void throughputBench(qint64 mib)
{
    const qint64 bytes = mib << 20;
    const qint64 faultsBefore = minorFaults();
    qint64 logged = 0;
    for (const qsizetype size : {qsizetype(76), qsizetype(64) << 10}) {
        for (const int threads : {1, 2, 4, 8}) {
            const double rate = appendsPerSecond(threads, size, bytes);
            std::printf("appends of %6lld B from %d thread%s: %12.0f per second (%7.1f MiB/s)\n",
                        (long long)size, threads, threads == 1 ? " " : "s", rate,
                        rate * double(size) / double(1 << 20));
            std::fflush(stdout);
            logged += bytes;
        }
    }
    std::printf("minor faults per GiB logged: %.0f\n",
                double(minorFaults() - faultsBefore) / (double(logged) / double(1 << 30)));
    std::printf("resident memory at the end: %lld KiB\n", (long long)residentKiB());
}

// Writes 2 GiB to a file in Folder, reads it back and deletes it, so that its page cache is
// filled and freed before the log runs.
void fillAndFreePageCache(const QString& folder)
{
    const QByteArray path = (folder + QStringLiteral("/bench-appends-fill")).toLocal8Bit();
    const int fd = ::open(path.constData(), O_CREAT | O_TRUNC | O_RDWR, 0600);
    if (fd < 0)
        return;
    std::vector<char> block(size_t(1) << 20, 0);
    for (int i = 0; i < 2048; ++i) {
        if (::write(fd, block.data(), block.size()) != ssize_t(block.size()))
            break;
    }
    ::lseek(fd, 0, SEEK_SET);
    while (::read(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    ::unlink(path.constData());
}

void faultsBench(qint64 gib, bool fill)
{
    if (fill)
        fillAndFreePageCache(ChooseSpillFolder(QString()).path);
    TLog log;
    const QByteArray data(qsizetype(64) << 10, 'a');
    const qint64 perGiB = (qint64(1) << 30) / data.size();
    for (qint64 g = 0; g < gib; ++g) {
        const qint64 before = minorFaults();
        QElapsedTimer clock;
        clock.start();
        Appender appender(log, 1, perGiB, data);
        appender.start();
        while (!appender.wait(10))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::printf("GiB %lld%s: %lld minor faults, %.0f MiB/s, resident %lld KiB\n",
                    (long long)g + 1, fill ? " (page cache filled and freed first)" : "",
                    (long long)(minorFaults() - before),
                    1024.0 / (double(clock.nsecsElapsed()) / 1e9), (long long)residentKiB());
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QStringLiteral("faults")) {
        faultsBench(args.size() > 2 ? args.value(2).toLongLong() : 4,
                    args.value(3) == QStringLiteral("fill"));
        return 0;
    }
    throughputBench(args.size() > 1 ? args.value(1).toLongLong() : 512);
    return 0;
}
