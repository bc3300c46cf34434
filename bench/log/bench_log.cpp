// Measures the traffic log: the cost of AddEntry beside the cost of copying the same chunk, the
// memory a large log takes, the time to paint one screen anywhere in a large log, the time of Copy,
// and the longest single view operation on a large log. Run a Release build by hand; it uses the
// offscreen platform unless another one is set, and prints one line per figure.
//
//   bench_log [GiB] [add]   (the size of the large log, 1 by default; "add" measures AddEntry only;
//                            the large log's spill needs that much free disk)
//   bench_log repaint       (entries to a visible window with the event loop run after each one)
//   bench_log growth [N]    (the longest single AddEntry over N 80-byte entries, 14 million by
//                            default, and the resident memory per logged byte; takes a while)
//   bench_log wrapresize [N] (resize events with word wrap on over N 64-byte entries, 4 Mi by
//                            default, beside a small log and the same log unwrapped)
//   bench_log lines [MiB]   (the cost per entry of 76-byte lines, 2048 MiB by default: the store's
//                            append alone, the whole AddEntry and the whole Add of a LogEntry
//                            built per line as the relay builds it, beside a plain copy of the
//                            line)
//   bench_log find [GiB]    (Find of a text absent from a log of 2 GiB by default, warm and cold,
//                            with the longest turn of the event loop during it, beside a read and
//                            memmem of a file of the same size; needs twice that much free disk)

#include "ClipboardCopy.h"
#include "FindBar.h"
#include "LogStore.h"
#include "LogView.h"
#include "TLog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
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

// Fresh chunks, as the relay hands them over: each its own allocation with its own bytes.
std::vector<QByteArray> makeChunks(int count, qsizetype size)
{
    std::vector<QByteArray> chunks;
    chunks.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        QByteArray chunk(size, Qt::Uninitialized);
        for (qsizetype j = 0; j < size; ++j)
            chunk[j] = char((i * 31 + j * 7) & 0xFF);
        chunks.push_back(chunk);
    }
    return chunks;
}

void addEntryMedian(TLog& log, const char* label, qsizetype size, int count, bool hex)
{
    log.Clear1Click();
    if (log.Debugstring1->isChecked() != hex)
        log.Debugstring1Click();
    std::vector<QByteArray> chunks = makeChunks(count, size);
    std::vector<double> add;
    std::vector<double> copy;
    add.reserve(size_t(count));
    copy.reserve(size_t(count));
    QElapsedTimer timer;
    QByteArray sink;
    for (int i = 0; i < count; ++i) {
        timer.start();
        sink = QByteArray(chunks[size_t(i)].constData(), chunks[size_t(i)].size());
        copy.push_back(double(timer.nsecsElapsed()));

        log.EntryColor = TColor(i);
        log.EntryTitle = "From Remote";
        timer.start();
        log.AddEntry(chunks[size_t(i)]);
        add.push_back(double(timer.nsecsElapsed()));
        if (i % 256 == 0)
            QCoreApplication::processEvents();
    }
    const double a = medianOf(add);
    const double c = medianOf(copy);
    std::printf("AddEntry %-6s %-4s median %10.0f ns   copy of chunk %10.0f ns   ratio %.2f\n",
                label, hex ? "hex" : "text", a, c, c > 0 ? a / c : 0.0);
}

double paintMs(LogView* view, int repeats = 9)
{
    QImage image(view->viewport()->size(), QImage::Format_RGB32);
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        view->viewport()->render(&image);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return medianOf(times);
}

template <class Operation> double operationMs(Operation operation)
{
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    operation();
    QCoreApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

void key(LogView* view, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(view, &press);
}

void fill(TLog& log, qint64 bytes, qsizetype chunkSize, bool alternateModes)
{
    QByteArray pattern(chunkSize, Qt::Uninitialized);
    for (qsizetype j = 0; j < chunkSize; ++j)
        pattern[j] = char(32 + (j * 13) % 95);
    for (qint64 done = 0, i = 0; done < bytes; done += chunkSize, ++i) {
        QByteArray chunk(pattern.constData(), chunkSize);
        if (alternateModes && log.Debugstring1->isChecked() != bool(i & 1))
            log.Debugstring1Click();
        log.EntryColor = TColor(i * 0x10203);
        log.EntryTitle = (i & 1) ? "From Remote" : "From Local";
        log.AddEntry(chunk);
        // The event loop turns as often as between the relay's reads (at most 256 KiB each),
        // which is also when the log may wait for the disk again.
        if (i % 4 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
}

// The first paint after the spill files' pages were dropped from the page cache (and the log's
// own read caches emptied) reads from the disk; the median of the repaints that follow is the warm
// figure. The caches are dropped for the log's files only (posix_fadvise), not for the whole
// machine, so that other programs' measurements stay undisturbed.
void paintThreeScreens(TLog& log, const char* label)
{
    LogView* view = log.LogWnd;
    double cold[3] = {};
    double warm[3] = {};
    const qint64 rows[3] = {0, view->rowCount() / 2, view->rowCount()};
    for (int i = 0; i < 3; ++i) {
        view->scrollToRow(rows[i]);
        // The log's own write-back finishes first (the second drop has nothing left to write),
        // so that the cold read does not queue behind it.
        log.MutableStore().dropCaches();
        for (int k = 0; k < 20; ++k) {
            log.PollStore();
            QThread::msleep(10);
        }
        log.MutableStore().dropCaches();
        cold[i] = paintMs(view, 1);
        warm[i] = paintMs(view);
    }
    std::printf("paint one screen, %s: top %.3f ms, middle %.3f ms, end %.3f ms warm; "
                "%.3f / %.3f / %.3f ms cold (first paint from disk)\n",
                label, warm[0], warm[1], warm[2], cold[0], cold[1], cold[2]);
}

// Counts the paint events of a widget, to show how many repaints a burst of entries costs.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// The relay logs every chunk it forwards and returns to the event loop after each one, while the
// log window is visible. The reference is the same adds without the event loop in between, which
// is the cost of storing the entries alone.
void repaintBench()
{
    constexpr int kEntries = 200;
    constexpr qsizetype kChunk = 256 * 1024;
    constexpr int kRounds = 7;
    TLog log;
    log.show();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    PaintCounter paints(log.LogWnd->viewport());
    log.EntryTitle = "From Remote";

    std::vector<double> alone;
    std::vector<double> loopOnly;
    std::vector<double> withLoop;
    int paintsWithLoop = 0;
    for (int round = 0; round < kRounds; ++round) {
        log.Clear1Click();
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kEntries; ++i)
            log.AddEntry(QByteArray(kChunk, 'x'));
        alone.push_back(double(timer.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();

        log.Clear1Click();
        QCoreApplication::processEvents();
        paints.count = 0;
        timer.start();
        for (int i = 0; i < kEntries; ++i) {
            log.AddEntry(QByteArray(kChunk, 'x'));
            QCoreApplication::processEvents();
        }
        loopOnly.push_back(double(timer.nsecsElapsed()) / 1e6);
        // The burst counts as done when the view shows its last entry: the scroll bar has reached
        // the end of the text and the repaint that goes with it has run.
        LogView* view = log.LogWnd;
        const int expectedMaximum =
            int(std::max<qint64>(0, view->rowCount() - view->visibleRows()));
        QElapsedTimer deadline;
        deadline.start();
        while (view->verticalScrollBar()->maximum() != expectedMaximum && deadline.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents();
        withLoop.push_back(double(timer.nsecsElapsed()) / 1e6);
        paintsWithLoop = paints.count;
    }
    const double a = medianOf(alone);
    const double l = medianOf(loopOnly);
    const double w = medianOf(withLoop);
    std::printf("%d x AddEntry(256 KiB), visible window: adds alone %.1f ms; with the event loop "
                "after each %.1f ms (ratio %.2f), %.1f ms until the last entry is shown, "
                "%d repaints\n",
                kEntries, a, l, a > 0 ? l / a : 0.0, w, paintsWithLoop);
    std::printf("paint one screen of the visible log: %.3f ms\n", paintMs(log.LogWnd, 51));
}

// Every single AddEntry is timed; the event loop runs between them now and then, outside the
// timing, as it does between the relay's reads.
void growthBench(qint64 count)
{
    constexpr qsizetype kChunk = 80;
    TLog log;
    log.show();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    log.EntryTitle = "From Remote";
    const qint64 before = residentKiB();
    double worst = 0;
    qint64 worstAt = -1;
    qint64 overMs = 0;
    std::vector<double> sample;
    sample.reserve(size_t(count / 1024 + 1));
    QElapsedTimer total;
    total.start();
    QElapsedTimer timer;
    for (qint64 i = 0; i < count; ++i) {
        QByteArray chunk(kChunk, char('a' + i % 26));
        log.EntryColor = TColor(0x000080 + (i & 7));
        timer.start();
        log.AddEntry(chunk);
        const double ns = double(timer.nsecsElapsed());
        if (ns > worst) {
            worst = ns;
            worstAt = i;
        }
        if (ns > 1e6)
            ++overMs;
        if (i % 1024 == 0) {
            sample.push_back(ns);
            QCoreApplication::processEvents();
        }
    }
    const double seconds = double(total.nsecsElapsed()) / 1e9;
    QCoreApplication::processEvents();
    const qint64 after = residentKiB();
    const double logged = double(count) * double(kChunk);
    std::printf("%lld x AddEntry(80 B) in %.1f s: median %.0f ns, worst %.3f ms at entry %lld, "
                "%lld calls over 1 ms\n",
                static_cast<long long>(count), seconds, medianOf(sample), worst / 1e6,
                static_cast<long long>(worstAt), static_cast<long long>(overMs));
    std::printf("resident memory grown: %.1f MiB for %.1f MiB logged, %.2f bytes per logged byte\n",
                double(after - before) / 1024.0, logged / 1048576.0,
                double(after - before) * 1024.0 / logged);
}

// The per-entry cost of a stream of short lines, as line mode makes it: the store's append alone,
// then the log window's AddEntry, then its Add of a LogEntry made for each line as the relay makes
// it, each over the same lines, timed as a whole; the reference is a copy of every line into a
// buffer, the least that any store of the bytes must do.
void linesBench(qint64 mib)
{
    constexpr qsizetype kLine = 76;
    const qint64 count = (mib << 20) / kLine;
    QByteArray line(kLine, 'x');
    line[kLine - 2] = '\r';
    line[kLine - 1] = '\n';
    {
        std::vector<char> buffer(size_t(4) << 20);
        const std::vector<char> bytes(line.cbegin(), line.cend());
        QElapsedTimer timer;
        timer.start();
        size_t at = 0;
        for (qint64 i = 0; i < count; ++i) {
            if (at + kLine > buffer.size())
                at = 0;
            std::memcpy(buffer.data() + at, bytes.data(), bytes.size());
            at += kLine;
        }
        const double ns = double(timer.nsecsElapsed()) / double(count);
        std::printf("copy of a 76-byte line into a 4 MiB buffer: %.1f ns per line (%c)\n", ns,
                    buffer[at / 2]);
    }
    {
        LogStore store;
        const QString dateTime = QStringLiteral("22.12.2026 09:00:00");
        const QByteArray title("From Local");
        QElapsedTimer timer;
        timer.start();
        for (qint64 i = 0; i < count; ++i)
            store.append(dateTime, title, 0x000080, false, line, i);
        const double ns = double(timer.nsecsElapsed()) / double(count);
        std::printf("LogStore::append of %lld 76-byte lines: %.1f ns per entry, %.2f GiB on disk, "
                    "VmRSS %.1f MiB%s\n",
                    static_cast<long long>(count), ns,
                    double(store.bytesOnDisk()) / double(1 << 30), double(residentKiB()) / 1024.0,
                    store.stopped() ? " (the log stopped)" : "");
    }
    // The entries go through the window as the relay hands them over, with a turn of the event
    // loop after at most 256 lines, as the relay makes; the time in the loop is shown apart.
    const auto timeEntries = [&](const char* what, const std::function<void(TLog&)>& add) {
        TLog log;
        log.show();
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        qint64 inLoop = 0;
        for (qint64 i = 0; i < count; ++i) {
            add(log);
            if ((i & 255) == 255) {
                QElapsedTimer loop;
                loop.start();
                QCoreApplication::processEvents();
                inLoop += loop.nsecsElapsed();
            }
        }
        const double ns = double(timer.nsecsElapsed() - inLoop) / double(count);
        std::printf("%s of %lld 76-byte lines: %.1f ns per entry outside the event loop (%.1f ns "
                    "per entry in it), VmRSS %.1f MiB\n",
                    what, static_cast<long long>(count), ns, double(inLoop) / double(count),
                    double(residentKiB()) / 1024.0);
    };
    timeEntries("TLog::AddEntry", [&](TLog& log) {
        log.EntryTitle = "From Local";
        log.EntryColor = 0x000080;
        log.AddEntry(line);
    });
    const QByteArray title("From Local");
    timeEntries("TLog::Add(LogEntry)", [&](TLog& log) {
        log.Add(LogEntry{0x000080, title, {1, StreamDirection::Upstream}, line});
    });
}

// Dragging the window's edge with word wrap on: every resize event changes the wrap columns. The
// longest and the median event (resize, layout and paint) at Entries entries of 64 bytes, beside
// the same drag over a log of 4,096 entries and over the large log unwrapped, in the same run.
void wrapResizeBench(qint64 entries)
{
    struct Figures
    {
        double longest = 0;
        double median = 0;
    };
    const auto drag = [](TLog& log) {
        std::vector<double> events;
        for (int pass = 0; pass < 2; ++pass) {
            for (int step = 0; step <= 60; ++step) {
                const int width = pass == 0 ? 518 + step * 6 : 878 - step * 6;
                events.push_back(operationMs([&] {
                    log.resize(width, 606);
                    log.LogWnd->viewport()->repaint();
                }));
            }
        }
        Figures f;
        f.longest = *std::max_element(events.begin(), events.end());
        f.median = medianOf(events);
        return f;
    };
    const auto run = [&](qint64 count, bool wrap, const char* label) {
        TLog log;
        log.resize(518, 606);
        log.show();
        QCoreApplication::processEvents();
        fill(log, count * 64, 64, false);
        if (wrap)
            log.Wordwrap1Click();
        LogView* view = log.LogWnd;
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        QCoreApplication::processEvents();
        const Figures f = drag(log);
        std::printf("  resize drag, %-34s longest %8.3f ms, median %8.3f ms\n", label, f.longest,
                    f.median);
        return f;
    };
    std::printf("resize events while dragging the log window's edge (122 events):\n");
    const Figures small = run(4096, true, "4,096 entries, word wrap");
    const Figures large = run(entries, true, "large log, word wrap");
    const Figures plain = run(entries, false, "large log, no wrap");
    std::printf("  %lld entries of 64 B with word wrap: longest event %.3f ms, %.2f x the "
                "longest at 4,096 entries, %.2f x the longest unwrapped\n",
                static_cast<long long>(entries), large.longest, large.longest / small.longest,
                large.longest / plain.longest);
}

// One Find through the find bar, as the user starts it, with the event loop run between slices
// as the application runs it; the longest turn is the longest the window and the relay wait.
void timeFind(TLog& log, const char* label, double referenceMs)
{
    QElapsedTimer total;
    QElapsedTimer turn;
    double longest = 0;
    total.start();
    log.FindBar1->findNext();
    for (qint64 i = 0; i < (qint64(1) << 32) && log.FindBar1->searching(); ++i) {
        turn.start();
        QCoreApplication::processEvents();
        longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
    }
    const double ms = double(total.nsecsElapsed()) / 1e6;
    std::printf("Find of an absent text, %s: %.0f ms (%s), longest event-loop turn %.1f ms; "
                "read and memmem of a file of the same size %.0f ms, ratio %.2f\n",
                label, ms, qPrintable(log.FindBar1->status()), longest, referenceMs,
                referenceMs > 0 ? ms / referenceMs : 0.0);
}

// The reference: the same bytes in a plain file, read in 1 MiB pieces and searched with memmem.
double readAndSearchMs(const QString& path, const QByteArray& needle, bool cold)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return 0;
    if (cold)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    std::vector<char> buffer(size_t(1) << 20);
    QElapsedTimer timer;
    timer.start();
    qint64 hits = 0;
    for (ssize_t n = 0; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
        hits +=
            memmem(buffer.data(), size_t(n), needle.constData(), size_t(needle.size())) != nullptr;
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    ::close(fd);
    return hits == 0 ? ms : -ms;
}

void findBench(qint64 gib)
{
    const qint64 bytes = gib << 30;
    constexpr qsizetype kChunk = 64 * 1024;
    TLog log;
    log.show();
    QCoreApplication::processEvents();
    fill(log, bytes, kChunk, false);
    std::printf("log of %lld GiB: %lld entries, %.2f GiB on disk\n", static_cast<long long>(gib),
                static_cast<long long>(log.Store().entryCount()),
                double(log.Store().bytesOnDisk()) / double(1 << 30));

    // fill() repeats one pattern whose neighbouring bytes differ by 13, so no two adjacent
    // letters of the alphabet ever follow each other in it.
    const QByteArray needle("NOTHERE");
    QTemporaryFile reference(QDir::tempPath() + QStringLiteral("/bench_log_find-XXXXXX"));
    double warmReference = 0;
    double coldReference = 0;
    if (reference.open()) {
        QByteArray pattern(kChunk, Qt::Uninitialized);
        for (qsizetype j = 0; j < kChunk; ++j)
            pattern[j] = char(32 + (j * 13) % 95);
        for (qint64 done = 0; done < bytes; done += kChunk)
            reference.write(pattern);
        reference.flush();
        ::fdatasync(reference.handle());
        warmReference = readAndSearchMs(reference.fileName(), needle, false);
        warmReference = readAndSearchMs(reference.fileName(), needle, false);
        coldReference = readAndSearchMs(reference.fileName(), needle, true);
    }

    log.Find1Click();
    log.FindBar1->textEdit()->setText(QString::fromLatin1(needle));
    log.LogWnd->setSelStart(CharOffset(0));
    // The log's write-back ends first, so that the reads do not queue behind it.
    for (int k = 0; k < 50; ++k) {
        log.PollStore();
        QThread::msleep(10);
    }
    timeFind(log, "just after filling", warmReference);
    timeFind(log, "again", warmReference);
    log.MutableStore().dropCaches();
    timeFind(log, "log's pages dropped (from disk)", coldReference);
    timeFind(log, "then from the page cache", warmReference);
    log.FindBar1->hexBox()->setChecked(true);
    log.FindBar1->textEdit()->setText(QStringLiteral("00 FF 00"));
    timeFind(log, "hex, from the page cache", warmReference);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "repaint") == 0) {
        repaintBench();
        return 0;
    }
    if (argc > 1 && qstrcmp(argv[1], "lines") == 0) {
        linesBench(argc > 2 ? std::max<qint64>(1, atoll(argv[2])) : 2048);
        return 0;
    }
    if (argc > 1 && qstrcmp(argv[1], "wrapresize") == 0) {
        wrapResizeBench(argc > 2 ? std::max<qint64>(1, atoll(argv[2])) : qint64(4) << 20);
        return 0;
    }
    if (argc > 1 && qstrcmp(argv[1], "find") == 0) {
        findBench(argc > 2 ? std::max<qint64>(1, atoll(argv[2])) : 2);
        return 0;
    }
    if (argc > 1 && qstrcmp(argv[1], "growth") == 0) {
        growthBench(argc > 2 ? std::max<qint64>(1, atoll(argv[2])) : qint64(14000000));
        return 0;
    }
    const qint64 gib = argc > 1 ? std::max(1, atoi(argv[1])) : 1;
    const qint64 largeLog = gib << 30;
    const bool addOnly = argc > 2 && qstrcmp(argv[2], "add") == 0;

    if (!addOnly) {
        // Memory first, while the heap is still fresh.
        TLog log;
        log.show();
        QCoreApplication::processEvents();
        const qint64 before = residentKiB();
        fill(log, largeLog, 64 * 1024, true);
        const qint64 after = residentKiB();
        const double grown = double(after - before) * 1024.0;
        std::printf("resident memory after %lld GiB in 64 KiB chunks: %.1f MiB grown (%.4f x the "
                    "data), VmRSS %.1f MiB\n",
                    static_cast<long long>(gib), grown / 1048576.0, grown / double(largeLog),
                    double(after) / 1024.0);

        LogView* view = log.LogWnd;
        std::printf("large log: %lld entries, %lld lines, %lld characters, %.2f GiB on disk%s\n",
                    static_cast<long long>(log.Store().entryCount()),
                    static_cast<long long>(view->lineCount().value),
                    static_cast<long long>(view->textLength().value),
                    double(log.Store().bytesOnDisk()) / double(1 << 30),
                    log.Store().stopped() ? " (the log stopped)" : "");
        paintThreeScreens(log, "large log (text and hex entries)");

        double longest = 0;
        const char* longestName = "";
        auto measure = [&](const char* name, auto operation) {
            const double ms = operationMs(operation);
            std::printf("  view operation %-22s %8.3f ms\n", name, ms);
            if (ms > longest) {
                longest = ms;
                longestName = name;
            }
        };
        measure("Ctrl+Home", [&] { key(view, Qt::Key_Home, Qt::ControlModifier); });
        measure("scroll to end (Ctrl+End)", [&] { key(view, Qt::Key_End, Qt::ControlModifier); });
        measure("select all (Ctrl+A)", [&] { key(view, Qt::Key_A, Qt::ControlModifier); });
        measure("page up", [&] { key(view, Qt::Key_PageUp); });
        measure("page down", [&] { key(view, Qt::Key_PageDown); });
        measure("scroll bar to middle", [&] {
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        });
        measure("word wrap on", [&] { log.Wordwrap1Click(); });
        measure("resize (wrapped)", [&] { log.resize(800, 700); });
        measure("scroll to end (wrapped)", [&] { key(view, Qt::Key_End, Qt::ControlModifier); });
        paintThreeScreens(log, "large log, word wrap");
        measure("word wrap off", [&] { log.Wordwrap1Click(); });
        measure("resize", [&] { log.resize(518, 606); });
        measure("add entry at the end", [&] {
            log.EntryTitle = "From Local";
            log.AddEntry("+OK\r\n");
        });
        std::printf("longest view operation at %lld GiB: %s, %.3f ms\n",
                    static_cast<long long>(gib), longestName, longest);
        const double clearMs = operationMs([&] { log.Clear1Click(); });
        std::printf("Clear of the large log: %.1f ms\n", clearMs);
    }

    if (!addOnly) {
        TLog log;
        log.resize(518, 606);
        log.show();
        QCoreApplication::processEvents();
        LogView* view = log.LogWnd;
        for (bool hex : {false, true}) {
            if (log.Debugstring1->isChecked() != hex)
                log.Debugstring1Click();
            log.Clear1Click();
            log.EntryTitle = "From Remote";
            log.AddEntry(QByteArray(100 << 20, 'e'));
            QCoreApplication::processEvents();
            view->scrollToRow(view->rowCount() / 2);
            view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum() / 2);
            const double plain = paintMs(view);
            log.Wordwrap1Click();
            view->scrollToRow(view->rowCount() / 2);
            const double wrapped = paintMs(view);
            log.Wordwrap1Click();
            std::printf("paint one screen inside a single 100 MiB %s entry: %.3f ms unwrapped, "
                        "%.3f ms wrapped\n",
                        hex ? "hex" : "text", plain, wrapped);
        }
    }

    for (bool hex : {false, true}) {
        if (addOnly)
            break;
        TLog log;
        log.show();
        if (hex)
            log.Debugstring1Click();
        // The largest logs whose text stays within Copy's bound (a hex line is about four times
        // its bytes); a larger one is refused with a message that points to Save log.
        const qint64 mib = hex ? 14 : 60;
        fill(log, mib << 20, 64 * 1024, false);
        QElapsedTimer timer;
        timer.start();
        const CopyOutcome outcome =
            CopyToClipboard(log.Store(), CharOffset(0), log.LogWnd->textLength());
        std::printf(
            "Copy of a %lld MiB %s log (%lld characters): %.1f ms%s\n", static_cast<long long>(mib),
            hex ? "hex" : "text", static_cast<long long>(log.LogWnd->textLength().value),
            double(timer.nsecsElapsed()) / 1e6, outcome == CopyOutcome::Copied ? "" : " (refused)");
    }

    if (!addOnly)
        repaintBench();

    {
        TLog log;
        log.show();
        QCoreApplication::processEvents();
        for (bool hex : {false, true}) {
            addEntryMedian(log, "64 B", 64, 100000, hex);
            addEntryMedian(log, "64 KiB", 64 * 1024, 2000, hex);
            addEntryMedian(log, "1 MiB", 1024 * 1024, 200, hex);
        }
    }
    return 0;
}
