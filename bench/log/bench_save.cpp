// Measures Save log and Export pcapng of a large log on the window's thread: the throughput in
// MB/s beside cp of a file of the same size in the same run, and the longest stall of the event
// loop while the file is written (the gap between two ticks of a 1 ms timer). Run a Release build
// by hand; it uses the offscreen platform unless another one is set.
//
//   bench_save [GiB]   (the size of the log's data, 2 by default; the spill, the saved file and
//                       its copy need about four times that much free disk)

#include "LogStore.h"
#include "TLog.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qsizetype kChunk = 16 * 1024;

// Entries of several pairs both ways, mostly printable with some bytes of the upper half, and an
// event-loop turn as often as between the relay's reads.
void fill(TLog& log, qint64 bytes)
{
    QByteArray pattern(kChunk, Qt::Uninitialized);
    for (qsizetype j = 0; j < kChunk; ++j)
        pattern[j] = j % 64 == 63 ? char(0xE9) : char(32 + (j * 13) % 95);
    for (qint64 done = 0, i = 0; done < bytes; done += kChunk, ++i) {
        const quint32 pair = quint32(1 + (i / 2) % 8);
        log.Add(LogEntry{TColor(pair * 0x10203),
                         (i & 1) ? "From Remote" : "From Local",
                         {pair, (i & 1) ? StreamDirection::Downstream : StreamDirection::Upstream},
                         QByteArray(pattern.constData(), kChunk)});
        if (i % 16 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
}

void dropFromPageCache(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

struct Run
{
    double seconds = 0;
    double longestStallMs = 0;
    QString error;
};

Run runJob(TLog& log, bool (TLog::*start)(const QString&), const QString& path)
{
    Run run;
    QEventLoop loop;
    QElapsedTimer sinceTick;
    QObject::connect(&log, &TLog::FileJobFinished, &loop, [&](const QString& error, bool) {
        run.error = error;
        // The step that ended the job counts too.
        run.longestStallMs = std::max(run.longestStallMs, double(sinceTick.nsecsElapsed()) / 1e6);
        loop.quit();
    });
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        run.longestStallMs = std::max(run.longestStallMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    ticker.start();
    if (!(log.*start)(path))
        run.error = QStringLiteral("did not start");
    else
        loop.exec();
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    return run;
}

double copySeconds(const QString& from, const QString& to)
{
    dropFromPageCache(from);
    QElapsedTimer clock;
    clock.start();
    QProcess cp;
    cp.start(QStringLiteral("cp"), {from, to});
    cp.waitForFinished(-1);
    // cp leaves the copy in the page cache, as the saver leaves its file; both are timed to the
    // point where the data has been handed to the system.
    return double(clock.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 gib = argc > 1 ? std::max(1, atoi(argv[1])) : 2;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench_save-XXXXXX"));

    TLog log;
    SpillSettings settings;
    settings.directory = dir.path();
    settings.reserveBytes = 0;
    settings.reservePercent = 0;
    log.SetSpillSettings(settings);
    fill(log, gib << 30);
    const LogStore& store = log.Store();
    std::printf("log: %lld entries, %.2f GiB on disk\n", static_cast<long long>(store.entryCount()),
                double(store.bytesOnDisk()) / double(1 << 30));

    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    log.MutableStore().dropCaches();
    const Run save = runJob(log, &TLog::SaveLogTo, saved);
    const qint64 savedBytes = QFileInfo(saved).size();
    const double saveMBs = double(savedBytes) / 1e6 / save.seconds;
    const double cpS = copySeconds(saved, dir.filePath(QStringLiteral("copy.txt")));
    const double cpMBs = double(savedBytes) / 1e6 / cpS;
    std::printf(
        "Save log: %.2f GB of text in %.2f s, %.0f MB/s; cp of that file %.2f s, %.0f MB/s; "
        "Save / cp %.2f; longest event-loop stall %.1f ms%s%s\n",
        double(savedBytes) / 1e9, save.seconds, saveMBs, cpS, cpMBs, saveMBs / cpMBs,
        save.longestStallMs, save.error.isEmpty() ? "" : "; error: ", qPrintable(save.error));
    QFile::remove(dir.filePath(QStringLiteral("copy.txt")));
    QFile::remove(saved);

    const QString exported = dir.filePath(QStringLiteral("log.pcapng"));
    log.MutableStore().dropCaches();
    const Run exp = runJob(log, &TLog::ExportPcapngTo, exported);
    const qint64 exportedBytes = QFileInfo(exported).size();
    const double exportMBs = double(exportedBytes) / 1e6 / exp.seconds;
    const double cpE = copySeconds(exported, dir.filePath(QStringLiteral("copy.pcapng")));
    const double cpEMBs = double(exportedBytes) / 1e6 / cpE;
    std::printf("Export pcapng: %.2f GB in %.2f s, %.0f MB/s; cp of that file %.2f s, %.0f MB/s; "
                "Export / cp %.2f; longest event-loop stall %.1f ms%s%s\n",
                double(exportedBytes) / 1e9, exp.seconds, exportMBs, cpE, cpEMBs,
                exportMBs / cpEMBs, exp.longestStallMs,
                exp.error.isEmpty() ? "" : "; error: ", qPrintable(exp.error));
    return 0;
}
