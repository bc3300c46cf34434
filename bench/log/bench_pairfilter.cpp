// Measures one pair shown alone in a large log: a log of 1,000 interleaved pairs whose chosen
// pair begins in the last 1 % of the log, then ShowPair on it as the Connections window will call
// it. Figures: the time until the first screen is painted, the time until every entry of the pair
// is found, the longest turn of the event loop meanwhile (what the window and the relay wait), and
// the memory the filter takes. Each measured run starts after 2 GiB of page cache were filled and
// freed, so that the log's pages are as a busy machine leaves them; one run more starts with the
// log's pages dropped from the page cache (cold), and one for a pair spread over the whole log.
// Run a Release build by hand:
//
//   bench_pairfilter [GiB = 2] [runs = 3]    (needs that much free disk for the log's spill)

#include "LogStore.h"
#include "LogView.h"
#include "PairFilter.h"
#include "ProcessProbe.h"
#include "TLog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr quint32 kPairs = 1000;
constexpr qsizetype kChunk = 2048;

qint64 statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Lets the peak resident size start again from the current one.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// 1,000 pairs take turns at random; the chosen pair's first entry comes once 99 % of the bytes
// are logged, and from then on every other entry is its.
void fill(TLog& log, qint64 bytes, quint32 chosen)
{
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (qsizetype j = 0; j < kChunk; ++j)
        chunk[j] = char(32 + (j * 13) % 95);
    quint64 state = 88172645463325252ull;
    const qint64 chosenFrom = bytes - bytes / 100;
    qint64 i = 0;
    for (qint64 done = 0; done < bytes; done += kChunk, ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        quint32 pair = 1 + quint32(state % kPairs);
        if (pair == chosen)
            pair = chosen + 1;
        if (done >= chosenFrom && i % 2 == 0)
            pair = chosen;
        const StreamDirection direction =
            i % 3 ? StreamDirection::Upstream : StreamDirection::Downstream;
        log.Add(LogEntry{TColor(pair * 2654435761u & 0xFFFFFF),
                         direction == StreamDirection::Upstream ? "From Local" : "From Remote",
                         {pair, direction},
                         chunk});
        if (i % 4096 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
}

struct Figures
{
    double firstScreenMs = 0;
    double allFoundMs = 0;
    double longestTurnMs = 0;
    qint64 filterBytes = 0;
    qint64 peakExtraKiB = 0;
    qsizetype entries = 0;
    qint64 rowsOnFirstScreen = 0;
};

Figures measure(TLog& log, quint32 chosen)
{
    Figures f;
    LogView& view = *log.LogWnd;
    const qint64 before = statusKiB("VmRSS:");
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    log.ShowPair(chosen);
    view.viewport()->repaint();
    f.firstScreenMs = double(clock.nsecsElapsed()) / 1e6;
    f.rowsOnFirstScreen = std::min<qint64>(view.rowCount() - 1, view.visibleRows());
    QElapsedTimer turn;
    for (qint64 k = 0; k < (qint64(1) << 32) && !view.filterComplete(); ++k) {
        turn.start();
        QCoreApplication::processEvents();
        f.longestTurnMs = std::max(f.longestTurnMs, double(turn.nsecsElapsed()) / 1e6);
    }
    f.allFoundMs = double(clock.nsecsElapsed()) / 1e6;
    f.filterBytes = view.pairFilter().memoryBytes();
    f.entries = view.pairFilter().entryCount();
    f.peakExtraKiB = statusKiB("VmHWM:") - before;
    log.ShowAll();
    QCoreApplication::processEvents();
    return f;
}

void print(const char* label, const Figures& f)
{
    std::printf("%-34s first screen %7.1f ms (%lld rows), all found %8.1f ms, longest turn "
                "%5.1f ms, filter %lld KiB for %lld entries, peak extra %lld KiB\n",
                label, f.firstScreenMs, static_cast<long long>(f.rowsOnFirstScreen), f.allFoundMs,
                f.longestTurnMs, static_cast<long long>(f.filterBytes >> 10),
                static_cast<long long>(f.entries), static_cast<long long>(f.peakExtraKiB));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 gib = argc > 1 ? std::max(1, atoi(argv[1])) : 2;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const quint32 chosen = 500;

    TLog log;
    log.resize(900, 700);
    log.show();
    QCoreApplication::processEvents();
    QElapsedTimer filling;
    filling.start();
    fill(log, gib << 30, chosen);
    // The write-back of the log ends first, so that the reads do not queue behind it.
    for (int k = 0; k < 50; ++k) {
        log.PollStore();
        QCoreApplication::processEvents();
    }
    std::printf(
        "log of %lld GiB, %u pairs: %lld entries, %.2f GiB on disk, filled in %.1f s\n",
        static_cast<long long>(gib), kPairs, static_cast<long long>(log.Store().entryCount()),
        double(log.Store().bytesOnDisk()) / double(1 << 30), double(filling.elapsed()) / 1000.0);

    std::vector<double> first;
    std::vector<double> all;
    for (int r = 0; r < runs; ++r) {
        if (!bench::fillAndFreePageCache(qint64(2) << 30))
            std::printf("  note: the page cache could not be filled\n");
        const Figures f = measure(log, chosen);
        char label[64];
        std::snprintf(label, sizeof label, "run %d (2 GiB page cache filled):", r + 1);
        print(label, f);
        first.push_back(f.firstScreenMs);
        all.push_back(f.allFoundMs);
    }
    std::sort(first.begin(), first.end());
    std::sort(all.begin(), all.end());
    std::printf("median of %d: first screen %.1f ms, all found %.1f ms\n", runs,
                first[first.size() / 2], all[all.size() / 2]);
    log.MutableStore().dropCaches();
    print("cold (log's pages dropped):", measure(log, chosen));
    // A pair of the other 999, spread over the whole log, for comparison.
    if (!bench::fillAndFreePageCache(qint64(2) << 30))
        std::printf("  note: the page cache could not be filled\n");
    print("a pair spread over the whole log:", measure(log, chosen + 1));
    return 0;
}
