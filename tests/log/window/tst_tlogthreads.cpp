#include "LogSearch.h"
#include "LogStore.h"
#include "PairBook.h"
#include "SearchQuery.h"
#include "SpillFile.h"
#include "TLog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kThreads = 4;
// Every wait of these tests ends at this bound, far beyond what the work takes on a slow machine.
constexpr int kBoundMs = 120000;

// The data of entry Seq of thread Thread: a text that says whose it is, padded to Size bytes.
QByteArray entryData(int thread, int seq, int size)
{
    QByteArray data = "T" + QByteArray::number(thread) + "#" +
                      QByteArray::number(seq).rightJustified(7, '0') + ";";
    if (data.size() < size)
        data.append(QByteArray(size - data.size(), 'x'));
    return data;
}

// A relay thread as the relay will have them: an event loop of its own that appends a batch of
// entries in each turn until it has appended Count.
class Appender : public QThread
{
public:
    // With a Gate, the thread stops appending halfway until the gate is opened, so that a test can
    // act on the log while every thread still has entries to append, however fast they are.
    Appender(TLog& Log, int Number, int Count, int Size, const std::atomic<bool>* Gate = nullptr)
        : log_(Log), number_(Number), count_(Count), size_(Size), gate_(Gate)
    {
    }
    // A test that fails early still stops its threads before they go.
    ~Appender() override
    {
        stop_ = true;
        wait(kBoundMs);
    }

protected:
    void run() override
    {
        QEventLoop loop;
        QTimer turn;
        turn.setInterval(0);
        QObject::connect(&turn, &QTimer::timeout, &loop, [&] {
            const bool held = gate_ && !gate_->load() && appended_ >= count_ / 2;
            for (int k = 0; k < 50 && !held && appended_ < count_ && !stop_; ++k) {
                const int seq = appended_;
                log_.Add(LogEntry{TColor(number_), "From Local",
                                  EntryOrigin{quint32(number_ + 1), StreamDirection::Upstream},
                                  entryData(number_, seq, size_)});
                appended_ = seq + 1;
            }
            if (appended_ >= count_ || stop_)
                loop.quit();
        });
        turn.start();
        loop.exec();
    }

private:
    TLog& log_;
    const int number_;
    const int count_;
    const int size_;
    const std::atomic<bool>* gate_;
    std::atomic<int> appended_{0};
    std::atomic<bool> stop_{false};
};

using Appenders = std::vector<std::unique_ptr<Appender>>;

Appenders startAppenders(TLog& log, int count, int size, const std::atomic<bool>* gate = nullptr)
{
    Appenders appenders;
    for (int t = 0; t < kThreads; ++t) {
        appenders.push_back(std::make_unique<Appender>(log, t, count, size, gate));
        appenders.back()->start();
    }
    return appenders;
}

bool allFinished(const Appenders& appenders)
{
    for (const auto& a : appenders) {
        if (!a->isFinished())
            return false;
    }
    return true;
}

// Waits for every appender within the bound, and for the window to have taken their entries.
bool joinAppenders(TLog& log, const Appenders& appenders)
{
    QDeadlineTimer deadline(kBoundMs);
    for (const auto& a : appenders) {
        if (!a->wait(deadline))
            return false;
    }
    while (log.Store().behind() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !log.Store().behind();
}

// The thread and sequence number in an entry's data, or -1 for an entry of the log's own.
std::pair<int, int> owner(const StoredEntry& e)
{
    if (e.kind == EntryKind::Notice || !e.data.startsWith('T'))
        return {-1, -1};
    const qsizetype hash = e.data.indexOf('#');
    return {e.data.mid(1, hash - 1).toInt(), e.data.mid(hash + 1, 7).toInt()};
}

} // namespace

// The log as relay threads drive it: entries from four threads at once, each with its own event
// loop, while the window's thread reads, clears and polls.
class TestLogThreads : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void concurrentAppendsKeepOneOrder();
    void clearWhileThreadsAppend();
    void stopWhileThreadsAppend();
    void appendsGoOnWhileTheWindowIsInsideARead();

private:
    TLog* log_ = nullptr;
    QTemporaryDir dir_;
};

void TestLogThreads::init()
{
    QVERIFY(dir_.isValid());
    log_ = new TLog;
    SpillSettings settings;
    settings.directory = dir_.path();
    settings.reserveBytes = 0;
    settings.reservePercent = 0;
    log_->SetSpillSettings(settings);
}

void TestLogThreads::cleanup()
{
    delete log_;
    log_ = nullptr;
}

void TestLogThreads::concurrentAppendsKeepOneOrder()
{
    constexpr int kCount = 4000;
    const LogStore& store = log_->Store();
    Appenders appenders = startAppenders(*log_, kCount, 40);

    // The window's thread reads what it has been shown while the threads append: the count only
    // grows, every line it names can be read, and Find finds an entry of each thread.
    qsizetype seen = 0;
    int finds = 0;
    QDeadlineTimer deadline(kBoundMs);
    while (!allFinished(appenders) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const qsizetype count = store.entryCount();
        QVERIFY(count >= seen);
        seen = count;
        if (count == 0)
            continue;
        const LineIndex lines = store.lineCount();
        const LineIndex last(lines.value - 1);
        std::vector<QChar> chars(size_t(store.lineLength(last)));
        store.lineChars(last, Column(0), qint64(chars.size()), chars.data());
        const StoredEntry e = store.entry(count - 1);
        QVERIFY(e.title == "From Local" || e.kind == EntryKind::Notice);
        const CharOffset end = store.textLength();
        QCOMPARE(store.text(CharOffset(std::max<qint64>(0, end.value - 500)), end).size(),
                 std::min<qint64>(500, end.value));
        const auto [thread, seq] = owner(store.entry(count / 2));
        if (thread >= 0 && finds < 8) {
            LogSearch search(store);
            search.start(std::make_shared<SearchQuery>(
                             QString::fromLatin1(entryData(thread, seq, 0)), false, true),
                         DataPosition{}, true);
            for (int i = 0; i < 10000 && search.step(20) == LogSearch::State::Running; ++i) {
            }
            QCOMPARE(search.state(), LogSearch::State::Found);
            QCOMPARE(search.match().start.entry, count / 2);
            ++finds;
        }
    }
    QVERIFY(joinAppenders(*log_, appenders));

    // One order: each thread's entries in its own order, the times never decreasing, nothing
    // lost or repeated.
    QCOMPARE(store.entryCount(), qsizetype(kThreads * kCount));
    std::vector<int> next(kThreads, 0);
    qint64 lastTime = 0;
    for (qsizetype i = 0; i < store.entryCount(); ++i) {
        const StoredEntry e = store.entry(i);
        QVERIFY(e.timeUs >= lastTime);
        lastTime = e.timeUs;
        const auto [thread, seq] = owner(e);
        QVERIFY(thread >= 0 && thread < kThreads);
        QCOMPARE(seq, next[size_t(thread)]);
        QCOMPARE(e.data, entryData(thread, seq, 40));
        QCOMPARE(e.origin.pair, quint32(thread + 1));
        ++next[size_t(thread)];
    }
    QVERIFY(finds > 0);
}

void TestLogThreads::clearWhileThreadsAppend()
{
    constexpr int kCount = 4000;
    const LogStore& store = log_->Store();
    // The threads wait halfway for the first clear: on a loaded machine they could otherwise
    // finish before the window has seen enough entries to clear, and nothing would be tested.
    std::atomic<bool> cleared{false};
    Appenders appenders = startAppenders(*log_, kCount, 40, &cleared);
    int clears = 0;
    QDeadlineTimer deadline(kBoundMs);
    while (!allFinished(appenders) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (store.entryCount() > 500 && clears < 5) {
            log_->Clear1Click();
            ++clears;
            cleared = true;
        }
    }
    QVERIFY(joinAppenders(*log_, appenders));
    QVERIFY(clears > 0);

    // A clear removes what was appended before it, so each thread keeps a run of its last
    // entries, in order, and the log is whole from its first line.
    std::vector<int> first(kThreads, -1);
    std::vector<int> next(kThreads, -1);
    qint64 lastTime = 0;
    for (qsizetype i = 0; i < store.entryCount(); ++i) {
        const StoredEntry e = store.entry(i);
        QVERIFY(e.timeUs >= lastTime);
        lastTime = e.timeUs;
        QCOMPARE(e.separator, i > 0);
        const auto [thread, seq] = owner(e);
        QVERIFY(thread >= 0);
        if (next[size_t(thread)] < 0)
            first[size_t(thread)] = next[size_t(thread)] = seq;
        QCOMPARE(seq, next[size_t(thread)]);
        ++next[size_t(thread)];
    }
    for (int t = 0; t < kThreads; ++t) {
        if (first[size_t(t)] >= 0)
            QCOMPARE(next[size_t(t)], kCount);
    }
    // The last clear may have come after the threads' last entries.
    if (store.entryCount() > 0)
        QCOMPARE(store.entryFirstLine(0), LineIndex(0));
}

void TestLogThreads::stopWhileThreadsAppend()
{
    constexpr int kCount = 3000;
    constexpr int kSize = 8 << 10;
    SpillSettings settings;
    settings.directory = dir_.path();
    settings.reserveBytes = 0;
    settings.reservePercent = 0;
    settings.maxBytes = qint64(12) << 20;
    log_->SetSpillSettings(settings);
    const LogStore& store = log_->Store();
    Appenders appenders = startAppenders(*log_, kCount, kSize);
    QVERIFY(joinAppenders(*log_, appenders));

    // The log stopped once; what it kept and what it counted as lost add up to what was handed
    // to it, and the relay threads all finished.
    QCOMPARE(store.stopCount(), qint64(1));
    QVERIFY(store.stopped());
    int stops = 0;
    qsizetype kept = 0;
    std::vector<int> next(kThreads, 0);
    for (qsizetype i = 0; i < store.entryCount(); ++i) {
        const StoredEntry e = store.entry(i);
        if (e.kind == EntryKind::Notice) {
            QVERIFY(e.title.startsWith("Log stopped: "));
            ++stops;
            continue;
        }
        const auto [thread, seq] = owner(e);
        QCOMPARE(seq, next[size_t(thread)]);
        ++next[size_t(thread)];
        ++kept;
    }
    QCOMPARE(stops, 1);
    QCOMPARE(kept + store.unloggedEntries(), qsizetype(kThreads * kCount));
    QCOMPARE(store.unloggedBytes(), store.unloggedEntries() * kSize);
    qint64 lostInBook = 0;
    for (const LostStretch& stretch : log_->Pairs().lost())
        lostInBook += stretch.bytes;
    QCOMPARE(lostInBook, store.unloggedBytes());

    // After Clear the log resumes at once and says what it missed.
    log_->Clear1Click();
    QVERIFY(!store.stopped());
    QCOMPARE(store.entryCount(), qsizetype(1));
    QVERIFY(store.entry(0).title.startsWith("Log resumed: "));
}

void TestLogThreads::appendsGoOnWhileTheWindowIsInsideARead()
{
    // The window's thread stops inside a read of the store until four threads have appended all
    // of their entries: they must get through without it, since no relay thread may wait for the
    // window.
    constexpr int kCount = 4000;
    LogStore& store = log_->MutableStore();
    log_->Add(LogEntry{1, "From Local", EntryOrigin{}, "first"});
    Appenders appenders;
    bool finishedInside = false;
    int reads = 0;
    store.setReadProbe([&] {
        if (reads++ > 0)
            return;
        appenders = startAppenders(*log_, kCount, 40);
        QDeadlineTimer deadline(kBoundMs);
        while (!allFinished(appenders) && !deadline.hasExpired())
            QThread::msleep(1);
        finishedInside = allFinished(appenders);
    });
    QCOMPARE(store.entry(0).data, QByteArray("first"));
    store.setReadProbe({});
    QVERIFY(finishedInside);
    QVERIFY(joinAppenders(*log_, appenders));

    // The window then sees every entry whole, the first one still in its place.
    QCOMPARE(store.entryCount(), qsizetype(1 + kThreads * kCount));
    QCOMPARE(store.entry(0).data, QByteArray("first"));
    std::vector<int> next(kThreads, 0);
    for (qsizetype i = 1; i < store.entryCount(); ++i) {
        const StoredEntry e = store.entry(i);
        const auto [thread, seq] = owner(e);
        QVERIFY(thread >= 0 && thread < kThreads);
        QCOMPARE(seq, next[size_t(thread)]);
        QCOMPARE(e.data, entryData(thread, seq, 40));
        ++next[size_t(thread)];
    }
}

QTEST_MAIN(TestLogThreads)

#include "tst_tlogthreads.moc"
