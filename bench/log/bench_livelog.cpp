// Measures the text that --log writes: EntryText over chunks of 16 and 64 KiB of binary and of
// text bytes, in text and in hex mode, beside a memcpy of the same bytes and xxd and od over a file
// of them in the same run; then the whole LiveLogFile writer, to a file and to /dev/null, beside a
// plain write of the raw bytes. Run a Release build by hand.
//
//   bench_livelog [GiB] [cold]   (the data per measured run, 1 by default; "cold" leaves out the
//                                 2 GiB of page cache filled and freed before each run; the files
//                                 go to TMPDIR or /tmp and need about five times the data)

#include "EntryText.h"
#include "LiveLogFile.h"
#include "ProcessProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kMiB = qint64(1) << 20;
bool gCold = false;
volatile char gSink = 0;

void prepareRun()
{
    if (!gCold)
        bench::fillAndFreePageCache(qint64(2) << 30);
}

// Binary chunks are random bytes; text chunks are printable ASCII in lines of 76 with a byte of
// the upper half now and then, as mail and HTTP bodies are.
QByteArray makeChunk(qsizetype size, bool binary, quint32 seed)
{
    QByteArray chunk(size, Qt::Uninitialized);
    std::mt19937 random(seed);
    for (qsizetype i = 0; i < size; ++i) {
        if (binary)
            chunk[i] = char(random() & 0xFF);
        else if (i % 78 == 76)
            chunk[i] = '\r';
        else if (i % 78 == 77)
            chunk[i] = '\n';
        else
            chunk[i] = i % 97 == 50 ? char(0xE9) : char(32 + random() % 95);
    }
    return chunk;
}

// A few different chunks, so that the formatter does not see the same bytes again and again.
std::vector<QByteArray> makeChunks(qsizetype size, bool binary)
{
    std::vector<QByteArray> chunks;
    for (quint32 i = 0; i < 8; ++i)
        chunks.push_back(makeChunk(size, binary, 1 + i));
    return chunks;
}

LogEntry entryOf(const QByteArray& data, qint64 i)
{
    return LogEntry{3, (i & 1) ? "From Remote" : "From Local",
                    EntryOrigin{quint32(1 + i % 8),
                                (i & 1) ? StreamDirection::Downstream : StreamDirection::Upstream},
                    data};
}

EntryStamp stampOf(bool hex, LogEncoding encoding)
{
    return EntryStamp{QStringLiteral("26.12.2026 10:00:00.123"), 0, hex, encoding};
}

double mbPerS(qint64 bytes, qint64 ns)
{
    return ns > 0 ? double(bytes) / double(ns) * 1e3 : 0;
}

struct Format
{
    double mbs = 0;
    qint64 outBytes = 0;
};

// EntryText alone, its text taken away in pieces of 1 MiB as the writer does.
Format formatRun(const std::vector<QByteArray>& chunks, qint64 total, bool hex,
                 LogEncoding encoding)
{
    EntryText text;
    QByteArray out;
    const EntryStamp stamp = stampOf(hex, encoding);
    Format f;
    QElapsedTimer timer;
    timer.start();
    qint64 done = 0;
    for (qint64 i = 0; done < total; ++i) {
        const QByteArray& data = chunks[size_t(i) % chunks.size()];
        text.append(entryOf(data, i), stamp, out);
        done += data.size();
        if (out.size() >= kMiB) {
            f.outBytes += out.size();
            out.clear();
        }
    }
    f.outBytes += out.size();
    f.mbs = mbPerS(done, timer.nsecsElapsed());
    return f;
}

double memcpyRun(const std::vector<QByteArray>& chunks, qint64 total)
{
    std::vector<char> out(size_t(kMiB) + size_t(chunks[0].size()));
    qsizetype used = 0;
    QElapsedTimer timer;
    timer.start();
    qint64 done = 0;
    for (qint64 i = 0; done < total; ++i) {
        const QByteArray& data = chunks[size_t(i) % chunks.size()];
        std::memcpy(out.data() + used, data.constData(), size_t(data.size()));
        used += data.size();
        done += data.size();
        if (used >= kMiB)
            used = 0;
    }
    const qint64 ns = timer.nsecsElapsed();
    // A read of the buffer after the clock stopped, so that the copies are not left out.
    gSink = out[size_t(used) / 2];
    return mbPerS(done, ns);
}

// A file of Total bytes of the chunks, for the tools that read files.
bool writeChunksFile(const QString& path, const std::vector<QByteArray>& chunks, qint64 total)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (qint64 done = 0, i = 0; done < total; ++i) {
        const QByteArray& data = chunks[size_t(i) % chunks.size()];
        if (file.write(data) != data.size())
            return false;
        done += data.size();
    }
    return true;
}

// The throughput of a tool that dumps the file to /dev/null.
double toolRun(const QString& program, QStringList arguments, const QString& path, qint64 total)
{
    arguments << path;
    QProcess process;
    process.setStandardOutputFile(QStringLiteral("/dev/null"));
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return 0;
    if (!process.waitForFinished(600000)) {
        process.kill();
        process.waitForFinished(10000);
        return 0;
    }
    return process.exitCode() == 0 ? mbPerS(total, timer.nsecsElapsed()) : 0;
}

struct Writer
{
    double mbs = 0;
    qint64 outBytes = 0;
    qint64 dropped = 0;
    QString problem;
};

// The whole writer: entries given as the log gives them, held back while half of the queue's
// bound waits, so that the figure is what the writer keeps up with and nothing is dropped.
Writer writerRun(const std::vector<QByteArray>& chunks, qint64 total, bool hex, const QString& path)
{
    Writer w;
    QStringList problems;
    std::mutex problemsMutex;
    LiveLogFile file([&](const QString& p) {
        const std::lock_guard lock(problemsMutex);
        problems << p;
    });
    if (!file.prepare(path) || !file.publish()) {
        w.problem = file.error();
        return w;
    }
    const EntryStamp stamp = stampOf(hex, LogEncoding::Windows1252);
    QElapsedTimer timer;
    timer.start();
    qint64 done = 0;
    for (qint64 i = 0; done < total; ++i) {
        while (file.queuedBytes() > LiveLogFile::kMaxQueuedBytes / 2)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        const QByteArray& data = chunks[size_t(i) % chunks.size()];
        file.entry(entryOf(data, i), stamp);
        done += data.size();
    }
    file.finish();
    w.mbs = mbPerS(done, timer.nsecsElapsed());
    w.dropped = file.droppedEntries();
    if (path != QLatin1String("/dev/null"))
        w.outBytes = QFileInfo(path).size();
    const std::lock_guard lock(problemsMutex);
    w.problem = problems.join(QStringLiteral("; "));
    return w;
}

// A plain write of the raw bytes in writes of a chunk each.
double rawWriteRun(const std::vector<QByteArray>& chunks, qint64 total, const QString& path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    QElapsedTimer timer;
    timer.start();
    qint64 done = 0;
    for (qint64 i = 0; done < total; ++i) {
        const QByteArray& data = chunks[size_t(i) % chunks.size()];
        if (::write(fd, data.constData(), size_t(data.size())) != data.size())
            break;
        done += data.size();
    }
    ::close(fd);
    return mbPerS(done, timer.nsecsElapsed());
}

const char* nameOf(bool binary)
{
    return binary ? "binary" : "text";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    double gib = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "cold") == 0)
            gCold = true;
        else
            gib = std::atof(argv[i]);
    }
    if (gib <= 0)
        gib = 1;
    const qint64 total = qint64(gib * double(qint64(1) << 30));
    // xxd and od are far slower than the formatter; a slice of the data is enough for their rate.
    const qint64 toolTotal = std::min<qint64>(total, 128 * kMiB);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench-livelog-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::printf("%.2f GiB per run%s\n\n", gib, gCold ? ", cold (page cache not filled first)" : "");

    std::printf("EntryText (MB/s of data in; output bytes per byte in)\n");
    std::printf("%-15s %9s %9s %9s %9s %8s %8s %8s %8s %7s %7s\n", "chunks", "memcpy", "xxd",
                "od -tx1", "text", "hex", "hex UTF8", "hex/mcp", "hex/xxd", "out/in", "t/mcp");
    for (const qsizetype size : {qsizetype(16 * 1024), qsizetype(64 * 1024)}) {
        for (const bool binary : {true, false}) {
            const auto chunks = makeChunks(size, binary);
            const QString toolFile = dir.filePath(QStringLiteral("tool.bin"));
            writeChunksFile(toolFile, chunks, toolTotal);
            prepareRun();
            const double copy = memcpyRun(chunks, total);
            prepareRun();
            const double xxd = toolRun(QStringLiteral("xxd"), {}, toolFile, toolTotal);
            prepareRun();
            const double od =
                toolRun(QStringLiteral("od"), {QStringLiteral("-An"), QStringLiteral("-tx1")},
                        toolFile, toolTotal);
            QFile::remove(toolFile);
            prepareRun();
            const Format text = formatRun(chunks, total, false, LogEncoding::Windows1252);
            prepareRun();
            const Format hex = formatRun(chunks, total, true, LogEncoding::Windows1252);
            prepareRun();
            const Format hexUtf8 = formatRun(chunks, total, true, LogEncoding::Utf8);
            std::printf(
                "%3lld KiB %-7s %9.0f %9.0f %9.0f %9.0f %8.0f %8.0f %8.3f %8.2f %7.2f %7.3f\n",
                static_cast<long long>(size / 1024), nameOf(binary), copy, xxd, od, text.mbs,
                hex.mbs, hexUtf8.mbs, hex.mbs / copy, xxd > 0 ? hex.mbs / xxd : 0,
                double(hex.outBytes) / double(total), text.mbs / copy);
            std::fflush(stdout);
        }
    }

    std::printf(
        "\nLiveLogFile, 64 KiB chunks (MB/s of data in; output GB; entries dropped; the raw\n"
        "write of as many bytes as the hex text in MB/s of those bytes, and the hex\n"
        "writer's output rate against it)\n");
    std::printf("%-22s %9s %9s %9s %8s %8s %7s %9s %7s %7s\n", "target", "raw write", "text", "hex",
                "text GB", "hex GB", "hex/raw", "raw hexGB", "out/raw", "dropped");
    for (const bool binary : {true, false}) {
        const auto chunks = makeChunks(64 * 1024, binary);
        for (const bool devNull : {false, true}) {
            const QString path =
                devNull ? QStringLiteral("/dev/null") : dir.filePath(QStringLiteral("live.txt"));
            prepareRun();
            const double raw = rawWriteRun(chunks, total, path);
            if (!devNull)
                QFile::remove(path);
            prepareRun();
            const Writer text = writerRun(chunks, total, false, path);
            if (!devNull)
                QFile::remove(path);
            prepareRun();
            const Writer hex = writerRun(chunks, total, true, path);
            if (!devNull)
                QFile::remove(path);
            // The disk's share: the same number of bytes as the hex text, written raw.
            double rawHexSize = 0;
            if (!devNull) {
                prepareRun();
                rawHexSize = rawWriteRun(chunks, hex.outBytes, path);
                QFile::remove(path);
            }
            const double outRate = hex.mbs * double(hex.outBytes) / double(total);
            std::printf("%-6s to %-12s %9.0f %9.0f %9.0f %8.2f %8.2f %7.3f %9.0f %7.2f %7lld\n",
                        nameOf(binary), devNull ? "/dev/null" : "a file", raw, text.mbs, hex.mbs,
                        double(text.outBytes) / 1e9, double(hex.outBytes) / 1e9, hex.mbs / raw,
                        rawHexSize, rawHexSize > 0 ? outRate / rawHexSize : 0,
                        static_cast<long long>(text.dropped + hex.dropped));
            for (const QString& p : {text.problem, hex.problem})
                if (!p.isEmpty())
                    std::printf("  %s\n", qPrintable(p));
            std::fflush(stdout);
        }
    }
    return 0;
}
