// Mailsonde benchmark: RETR of large messages from a private dovecot on 127.0.0.1, through the
// program's own window (offscreen) and, as the reference in the same run, through Python's poplib.
//
// The driver starts dovecot with one message per size, then for each message runs the reference
// and a fresh copy of itself in client mode, so that each figure of peak memory belongs to one
// fetch alone. The client connects with the window's Connect button, sends "RETR n" with the
// command button and measures, from the click to the first repaint after the reply has been shown
// whole: the time, the peak and final resident memory, the longest gap between repaints of the
// transcript and between ticks of a 10 ms timer on the GUI thread.

#include "PrivateDovecot.h"
#include "TForm1.h"
#include "TranscriptView.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr char kUser[] = "bench";
constexpr char kPassword[] = "bench-password";
constexpr char kEndMarker[] = "<<<<<< Команда исполнена >>>>>>";

qint64 statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A message of about Size bytes as stored (LF line ends; the server sends CR LF): mostly short
// lines of mixed ASCII and UTF-8 Cyrillic, a long line of 1 MiB every 16 MiB, and in the middle
// one line of a quarter of the message, the "endless" line.
QByteArray makeMessage(qint64 size, int number)
{
    QByteArray message;
    message.reserve(size + 4096);
    message += "From: bench@example.com\nTo: bench@example.com\nSubject: bench message " +
               QByteArray::number(number) + "\nContent-Type: text/plain; charset=utf-8\n\n";
    const QByteArray shortLine =
        "The quick brown fox jumps over the lazy dog 0123456789 \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2"
        "\xd0\xb5\xd1\x82\n";
    const qint64 hugeAt = size / 2;
    bool hugeDone = false;
    qint64 nextLong = 16 << 20;
    while (message.size() < size) {
        if (!hugeDone && message.size() >= hugeAt) {
            message += QByteArray(size / 4, 'h');
            message += '\n';
            hugeDone = true;
        } else if (message.size() >= nextLong) {
            message += QByteArray(1 << 20, 'l');
            message += '\n';
            nextLong += 16 << 20;
        } else {
            message += shortLine;
        }
    }
    return message;
}

// The octets that RETR brings for the message, as the receiver counts them: the lines with CR LF.
qint64 octetsOf(const QByteArray& message)
{
    return message.size() + message.count('\n');
}

int runClient(quint16 port, int number, qint64 expectedOctets)
{
    TForm1 form;
    form.setErrorDisplay(
        [](const QString& text) { std::fprintf(stderr, "error: %s\n", qPrintable(text)); });
    form.show();
    form.Edit1->setText(QStringLiteral("127.0.0.1"));
    form.Edit2->setText(QString::number(port));
    form.Edit3->setText(QString::fromLatin1(kUser));
    form.Edit4->setText(QString::fromLatin1(kPassword));

    QElapsedTimer clock;
    clock.start();
    const auto waitUntil = [&](auto done, qint64 boundMs) {
        const qint64 until = clock.elapsed() + boundMs;
        while (!done() && clock.elapsed() < until)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    };

    TranscriptView* view = form.Memo1;
    form.Button1->click();
    const bool loggedIn = waitUntil(
        [&] {
            return !form.busy() &&
                   view->rowsText(0, view->rowCount()).contains(QStringLiteral("--- QUIT"));
        },
        20000);
    if (!loggedIn) {
        std::fprintf(stderr, "no login: %s\n", qPrintable(view->rowsText(0, 40)));
        return 2;
    }
    const qint64 bytesBefore = view->byteCount();
    const qint64 rssBefore = statusKiB("VmRSS");

    qint64 lastPaint = -1;
    qint64 maxPaintGap = 0;
    int paints = 0;
    struct PaintWatch : QObject
    {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                onPaint();
            return false;
        }
    } watch;
    bool measuring = false;
    watch.onPaint = [&] {
        if (!measuring)
            return;
        const qint64 now = clock.nsecsElapsed() / 1000;
        if (lastPaint >= 0)
            maxPaintGap = std::max(maxPaintGap, now - lastPaint);
        lastPaint = now;
        ++paints;
    };
    view->viewport()->installEventFilter(&watch);

    qint64 lastTick = -1;
    qint64 maxTickGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed() / 1000;
        if (lastTick >= 0)
            maxTickGap = std::max(maxTickGap, now - lastTick);
        lastTick = now;
    });

    form.edCmd->setText(QStringLiteral("RETR %1").arg(number));
    const qint64 start = clock.nsecsElapsed() / 1000;
    lastPaint = lastTick = start;
    measuring = true;
    ticker.start();
    form.btnCmd->click();
    const bool finished = waitUntil(
        [&] {
            return !form.busy() &&
                   view->rowsText(view->rowCount() - 3, 3).contains(QString::fromUtf8(kEndMarker));
        },
        600000);
    // The reply counts as shown when the transcript has painted after its last byte came.
    const int paintsAtEnd = paints;
    waitUntil([&] { return paints > paintsAtEnd; }, 1000);
    const qint64 end = clock.nsecsElapsed() / 1000;
    measuring = false;
    ticker.stop();

    const qint64 shownBytes = view->byteCount() - bytesBefore;
    std::printf("%.3f %lld %lld %lld %lld %.1f %.1f %d %d\n", double(end - start) / 1e6,
                static_cast<long long>(shownBytes), static_cast<long long>(statusKiB("VmHWM")),
                static_cast<long long>(statusKiB("VmRSS")), static_cast<long long>(rssBefore),
                double(maxPaintGap) / 1000, double(maxTickGap) / 1000, paints, finished ? 1 : 0);
    (void)expectedOctets;
    return finished ? 0 : 3;
}

// The transcript alone: Size bytes fed in pieces of 1 KiB as the dialogue feeds them, either as
// short lines or as one endless line, against appending the same pieces to one QByteArray (the
// least any transcript that keeps the bytes must do). Then the time of one repaint at 20 places
// spread over the text and of switching the character set, which recounts every block.

// The GUI thread's longest stall while a job started by Start runs to Done: the longest time
// between two turns of the event loop, the start itself included, and the job's whole time.
struct Stall
{
    double longestMs = 0;
    double totalMs = 0;
};

template <class Start, class Done> Stall measureStall(Start start, Done done)
{
    QElapsedTimer clock;
    clock.start();
    start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = last;
    while (!done() && clock.elapsed() < 120000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    }
    return Stall{double(longest) / 1e6, double(clock.nsecsElapsed()) / 1e6};
}

int runView(qint64 size, bool oneLine)
{
    QByteArray piece;
    if (oneLine) {
        piece = QByteArray(1024, 'h');
    } else {
        const QByteArray line = "The quick brown fox jumps over the lazy dog 0123456789 "
                                "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\r\n";
        while (piece.size() < 1024)
            piece += line;
        piece.truncate(1024);
    }
    QElapsedTimer clock;
    double referenceSeconds = 0;
    {
        QByteArray all;
        clock.start();
        for (qint64 done = 0; done < size; done += piece.size())
            all += piece;
        referenceSeconds = double(clock.nsecsElapsed()) / 1e9;
        if (all.size() != size)
            return 2;
    }
    const qint64 rssBefore = statusKiB("VmRSS");
    TranscriptView view;
    view.resize(425, 425);
    view.show();
    QApplication::processEvents();
    clock.restart();
    for (qint64 done = 0; done < size; done += piece.size()) {
        view.appendServerBytes(piece);
        if ((done & ((qint64(1) << 20) - 1)) == 0)
            QApplication::processEvents();
    }
    QApplication::processEvents();
    view.repaint();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const qint64 rssAfter = statusKiB("VmRSS");
    clock.restart();
    for (int i = 0; i < 20; ++i) {
        view.scrollToRow(view.rowCount() * i / 19);
        view.repaint();
    }
    const double paintMs = double(clock.nsecsElapsed()) / 1e6 / 20;
    clock.restart();
    view.setCharset(TextCharset::Windows1251);
    const double switchMs = double(clock.nsecsElapsed()) / 1e6;

    // The switch and the Save as the menu makes them: on another thread, with the view live.
    bool switched = false;
    QObject::connect(&view, &TranscriptView::charsetChanged, [&] { switched = true; });
    const Stall switchStall =
        measureStall([&] { view.switchCharset(TextCharset::Koi8R); }, [&] { return switched; });
    QTemporaryDir folder;
    bool saved = false;
    QObject::connect(&view, &TranscriptView::saveFinished,
                     [&](const QString&, bool ok, const QString&) { saved = ok; });
    const Stall saveStall =
        measureStall([&] { view.startSave(folder.filePath(QStringLiteral("transcript.txt"))); },
                     [&] { return !view.saving(); });
    std::printf("%.3f %.3f %lld %lld %.2f %.1f %lld %.1f %.1f %.1f %.1f\n", seconds,
                referenceSeconds, static_cast<long long>(rssAfter - rssBefore),
                static_cast<long long>(rssBefore), paintMs, switchMs,
                static_cast<long long>(view.rowCount()), switchStall.longestMs, switchStall.totalMs,
                saveStall.longestMs, saveStall.totalMs);
    return switched && saved ? 0 : 3;
}

struct Figures
{
    bool ok = false;
    QList<QByteArray> fields;
};

Figures runProcess(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    Figures figures;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return figures;
    }
    figures.fields = process.readAllStandardOutput().trimmed().split(' ');
    figures.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return figures;
}

int runDriver(const QList<int>& sizesMiB)
{
    if (PrivateDovecot::executable().isEmpty()) {
        std::fprintf(stderr, "dovecot is not installed\n");
        return 1;
    }
    PrivateDovecot dovecot;
    QList<qint64> octets;
    QList<qint64> sizes;
    {
        QList<PrivateDovecot::Message> messages;
        for (int i = 0; i < sizesMiB.size(); ++i) {
            const QByteArray content = makeMessage(qint64(sizesMiB[i]) << 20, i + 1);
            octets << octetsOf(content);
            sizes << content.size();
            messages.append({"bench" + QByteArray::number(i + 1) + ".eml", content});
        }
        if (!dovecot.start(QString::fromLatin1(kUser), QString::fromLatin1(kPassword), messages,
                           20000)) {
            std::fprintf(stderr, "dovecot did not start: %s\n", qPrintable(dovecot.errorText()));
            return 1;
        }
    }
    const QString port = QString::number(dovecot.port());
    std::printf("%-8s %-10s %9s %9s %7s %11s %9s %9s %9s\n", "message", "client", "seconds",
                "ratio", "MiB/s", "peak MiB", "peak/msg", "paint gap", "tick gap");
    int failures = 0;
    for (int i = 0; i < sizesMiB.size(); ++i) {
        const QString number = QString::number(i + 1);
        const double mib = double(octets[i]) / (1 << 20);
        const Figures reference =
            runProcess(QStringLiteral("python3"),
                       {QStringLiteral(POPLIB_FETCH_SCRIPT), QStringLiteral("127.0.0.1"), port,
                        QString::fromLatin1(kUser), QString::fromLatin1(kPassword), number},
                       600000);
        const Figures client = runProcess(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--client"), port, number, QString::number(octets[i])}, 900000);
        if (!reference.ok || reference.fields.size() < 3 || !client.ok ||
            client.fields.size() < 9) {
            std::printf("%-8s failed: poplib %s, mailsonde %s\n", qPrintable(number),
                        reference.ok ? "ok" : "failed", client.ok ? "ok" : "failed");
            ++failures;
            continue;
        }
        const double refSeconds = reference.fields[0].toDouble();
        const double refPeak = reference.fields[2].toDouble() / 1024;
        const double seconds = client.fields[0].toDouble();
        const double peak = client.fields[2].toDouble() / 1024;
        const QByteArray label = QByteArray::number(sizesMiB[i]) + " MiB";
        std::printf("%-8s %-10s %9.3f %9s %7.1f %11.1f %9.2f %9s %9s\n", label.constData(),
                    "poplib", refSeconds, "1.00", mib / refSeconds, refPeak, refPeak / mib, "-",
                    "-");
        std::printf("%-8s %-10s %9.3f %9.2f %7.1f %11.1f %9.2f %7.1fms %7.1fms\n",
                    label.constData(), "mailsonde", seconds, seconds / refSeconds, mib / seconds,
                    peak, peak / mib, client.fields[5].toDouble(), client.fields[6].toDouble());
        std::printf("%-8s reply %lld octets, poplib got %lld, transcript kept %lld bytes (with "
                    "the status line and terminator); resident before RETR %.1f MiB, after %.1f "
                    "MiB; %d repaints\n",
                    label.constData(), static_cast<long long>(octets[i]),
                    static_cast<long long>(reference.fields[1].toLongLong()),
                    static_cast<long long>(client.fields[1].toLongLong()),
                    client.fields[4].toDouble() / 1024, client.fields[3].toDouble() / 1024,
                    client.fields[7].toInt());
        std::fflush(stdout);
    }
    std::printf("\ntranscript alone, fed in 1 KiB pieces; the set switch at once, then the "
                "menu's switch and Save on their thread: the GUI's longest stall / the whole "
                "time\n%-22s %9s %9s %7s %11s %9s %11s %17s %17s\n",
                "text", "seconds", "× append", "MiB/s", "memory/msg", "paint", "set switch",
                "menu switch", "save");
    for (const int mib : sizesMiB) {
        for (const bool oneLine : {false, true}) {
            const Figures view = runProcess(
                QCoreApplication::applicationFilePath(),
                {QStringLiteral("--view"), QString::number(mib), oneLine ? "line" : "lines"},
                600000);
            if (!view.ok || view.fields.size() < 11) {
                std::printf("%d MiB %s: failed\n", mib, oneLine ? "one line" : "short lines");
                ++failures;
                continue;
            }
            const double seconds = view.fields[0].toDouble();
            const QByteArray label =
                QByteArray::number(mib) + " MiB " + (oneLine ? "one line" : "short lines");
            std::printf("%-22s %9.3f %9.2f %7.1f %11.2f %7.2fms %9.0fms %6.1f / %6.0fms "
                        "%6.1f / %6.0fms\n",
                        label.constData(), seconds, seconds / view.fields[1].toDouble(),
                        mib / seconds, view.fields[2].toDouble() / 1024 / mib,
                        view.fields[4].toDouble(), view.fields[5].toDouble(),
                        view.fields[7].toDouble(), view.fields[8].toDouble(),
                        view.fields[9].toDouble(), view.fields[10].toDouble());
        }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() >= 5 && arguments[1] == QStringLiteral("--client"))
        return runClient(quint16(arguments[2].toUInt()), arguments[3].toInt(),
                         arguments[4].toLongLong());
    if (arguments.size() >= 4 && arguments[1] == QStringLiteral("--view"))
        return runView(arguments[2].toLongLong() << 20, arguments[3] == QStringLiteral("line"));
    QList<int> sizes;
    for (int i = 1; i < arguments.size(); ++i)
        sizes << arguments[i].toInt();
    if (sizes.isEmpty())
        sizes = {50, 200};
    return runDriver(sizes);
}
