#include "LogSearch.h"
#include "LogStore.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <QRandomGenerator>

#include <memory>

namespace {

struct Step
{
    QByteArray title;
    TColor color;
    QByteArray data;
    bool hex = false;
    LogEncoding encoding = LogEncoding::Windows1252;
    // The relay's pair number of the entry, sent upstream; 0 for an entry added without one.
    quint32 pair = 0;
    EntryKind kind = EntryKind::Traffic;
};

SpillSettings spillIn(const QTemporaryDir& dir)
{
    SpillSettings settings;
    settings.directory = dir.path();
    settings.reserveBytes = 0;
    settings.reservePercent = 0;
    return settings;
}

void fill(LogStore& store, const QList<Step>& steps)
{
    for (const Step& step : steps) {
        const EntryOrigin origin =
            step.pair ? EntryOrigin{step.pair, StreamDirection::Upstream} : EntryOrigin{};
        store.append(LogEntry{step.color, step.title, origin, step.data, step.kind},
                     EntryStamp{QStringLiteral("D"), 0, step.hex, step.encoding});
    }
}

// Runs a search to its end; the number of steps is bounded by the log's size.
LogSearch::State run(LogSearch& search, const LogStore& store)
{
    const qint64 bound = 16 + 4 * (store.dataBytes() / (64 << 10) + store.entryCount());
    for (qint64 i = 0; i < bound && search.step(50) == LogSearch::State::Running; ++i) {
    }
    return search.state();
}

QString describe(const LogSearch& search)
{
    if (search.state() != LogSearch::State::Found)
        return QStringLiteral("none");
    const LogSearch::Match& m = search.match();
    return QStringLiteral("%1:%2-%3:%4%5")
        .arg(m.start.entry)
        .arg(m.start.offset)
        .arg(m.end.entry)
        .arg(m.end.offset)
        .arg(search.wrapped() ? QStringLiteral(" wrapped") : QString());
}

const QByteArray kLocal("From Local");
const QByteArray kRemote("From Remote");

} // namespace

class TestLogSearch : public QObject
{
    Q_OBJECT

private slots:
    void matcher_data();
    void matcher();
    void find_data();
    void find();
    void agreesWithPlainSearch();
    void acrossPiecesAndFromDisk_data();
    void acrossPiecesAndFromDisk();
    void textPositionsOfData();
    void highlightsOnALine();
    void clearedLogEndsTheSearch();
    void onlyThePairShown();

private:
    QTemporaryDir dir_{QStringLiteral(QT_TESTCASE_BUILDDIR "/spill-XXXXXX")};
};

void TestLogSearch::matcher_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<QByteArray>("bytes");
    // Every match start, found forward, then the same backward.
    QTest::addColumn<QString>("starts");

    QTest::newRow("one first byte")
        << int(LogEncoding::Windows1252) << "ab" << true << QByteArray("xabyab") << "1 4";
    QTest::newRow("both cases") << int(LogEncoding::Windows1252) << "ab" << false
                                << QByteArray("AbaBab") << "0 2 4";
    QTest::newRow("overlapping") << int(LogEncoding::Windows1252) << "aa" << true
                                 << QByteArray("aaa") << "0 1";
    QTest::newRow("cut at the end")
        << int(LogEncoding::Windows1252) << "abc" << true << QByteArray("xab") << "";
    QTest::newRow("UTF-8 cases of another length")
        << int(LogEncoding::Utf8) << "\u212A" << false << QByteArray("k K \xE2\x84\xAA") << "0 4";
    QTest::newRow("UTF-8 Cyrillic, any case")
        << int(LogEncoding::Utf8) << "пр" << false
        << QByteArray("\xD0\x9F\xD0\xA0 \xD0\xBF\xD1\x80") << "0 5";
    QTest::newRow("UTF-8 is not the 1251 bytes")
        << int(LogEncoding::Utf8) << "пр" << false << QByteArray("\xEF\xF0") << "";
}

void TestLogSearch::matcher()
{
    QFETCH(int, encoding);
    QFETCH(QString, text);
    QFETCH(bool, matchCase);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, starts);
    const ByteMatcher m(EncodeSearchText(LogEncoding(encoding), text, matchCase));
    QStringList forward;
    qsizetype length = 0;
    for (qsizetype p = m.findFirst(bytes.constData(), bytes.size(), 0, bytes.size(), &length);
         p >= 0; p = m.findFirst(bytes.constData(), bytes.size(), p + 1, bytes.size(), &length))
        forward.append(QString::number(p));
    QCOMPARE(forward.join(u' '), starts);
    QStringList backward;
    for (qsizetype p = m.findLast(bytes.constData(), bytes.size(), 0, bytes.size(), &length);
         p >= 0; p = m.findLast(bytes.constData(), bytes.size(), 0, p, &length))
        backward.prepend(QString::number(p));
    QCOMPARE(backward.join(u' '), starts);
}

void TestLogSearch::find_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<qsizetype>("originEntry");
    QTest::addColumn<qint64>("originOffset");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QString>("expected");

    const QList<Step> split{{kLocal, 1, "say Hel"}, {kLocal, 1, "lo there"}};
    QTest::newRow("within one entry") << QList<Step>{{kLocal, 1, "abc Hello"}} << "Hello" << false
                                      << true << qsizetype(0) << qint64(0) << true << "0:4-0:9";
    QTest::newRow("across an entry boundary")
        << split << "Hello" << false << true << qsizetype(0) << qint64(0) << true << "0:4-1:2";
    QTest::newRow("across three tiny entries")
        << QList<Step>{{kLocal, 1, "a"}, {kLocal, 1, "b"}, {kLocal, 1, "c"}} << "abc" << false
        << true << qsizetype(0) << qint64(0) << true << "0:0-2:1";
    QTest::newRow("another pair's colour parts the stream")
        << QList<Step>{{kLocal, 1, "say Hel"}, {kLocal, 2, "lo there"}} << "Hello" << false << true
        << qsizetype(0) << qint64(0) << true << "none";
    QTest::newRow("another pair of the same colour parts the stream")
        << QList<Step>{{kLocal, 1, "say Hel", false, LogEncoding::Windows1252, 7},
                       {kLocal, 1, "lo there", false, LogEncoding::Windows1252, 8}}
        << "Hello" << false << true << qsizetype(0) << qint64(0) << true << "none";
    QTest::newRow("one pair's stream runs on across entries")
        << QList<Step>{{kLocal, 1, "say Hel", false, LogEncoding::Windows1252, 7},
                       {kLocal, 1, "lo there", false, LogEncoding::Windows1252, 7}}
        << "Hello" << false << true << qsizetype(0) << qint64(0) << true << "0:4-1:2";
    QTest::newRow("another direction parts the stream")
        << QList<Step>{{kLocal, 1, "Hel"}, {kRemote, 1, "x"}, {kLocal, 1, "lo"}} << "Hello" << false
        << true << qsizetype(0) << qint64(0) << true << "none";
    QTest::newRow("an empty entry parts the stream")
        << QList<Step>{{kLocal, 1, "Hel"}, {"Connection Opened", 1, ""}, {kLocal, 1, "lo"}}
        << "Hello" << false << true << qsizetype(0) << qint64(0) << true << "none";
    QTest::newRow("titles are not searched")
        << QList<Step>{{kLocal, 1, "x"}} << "Local" << false << false << qsizetype(0) << qint64(0)
        << true << "none";
    QTest::newRow("any case") << split << "HELLO" << false << false << qsizetype(0) << qint64(0)
                              << true << "0:4-1:2";
    QTest::newRow("match case") << split << "HELLO" << false << true << qsizetype(0) << qint64(0)
                                << true << "none";
    QTest::newRow("hex across the boundary")
        << split << "6C 6C" << true << false << qsizetype(0) << qint64(0) << true << "0:6-1:1";
    QTest::newRow("hex without blanks")
        << QList<Step>{{kRemote, 1, QByteArray("+OK\r\n", 5)}} << "0d0a" << true << false
        << qsizetype(0) << qint64(0) << true << "0:3-0:5";
    QTest::newRow("hex finds a NUL")
        << QList<Step>{{kRemote, 1, QByteArray("a\0b", 3)}} << "00" << true << false << qsizetype(0)
        << qint64(0) << true << "0:1-0:2";
    QTest::newRow("next after the origin")
        << QList<Step>{{kLocal, 1, "ab ab ab"}} << "ab" << false << true << qsizetype(0)
        << qint64(1) << true << "0:3-0:5";
    QTest::newRow("wraps to the start")
        << QList<Step>{{kLocal, 1, "ab cd"}, {kRemote, 1, "zz"}} << "ab" << false << true
        << qsizetype(0) << qint64(2) << true << "0:0-0:2 wrapped";
    QTest::newRow("previous before the origin")
        << QList<Step>{{kLocal, 1, "ab ab ab"}} << "ab" << false << true << qsizetype(0)
        << qint64(6) << false << "0:3-0:5";
    QTest::newRow("previous across an entry boundary")
        << split << "Hello" << false << true << qsizetype(1) << qint64(8) << false << "0:4-1:2";
    QTest::newRow("previous wraps to the end")
        << QList<Step>{{kLocal, 1, "x ab"}, {kRemote, 1, "ab"}} << "ab" << false << true
        << qsizetype(0) << qint64(1) << false << "1:0-1:2 wrapped";
    QTest::newRow("the only match, found again by wrapping")
        << QList<Step>{{kLocal, 1, "ab"}} << "ab" << false << true << qsizetype(0) << qint64(2)
        << true << "0:0-0:2 wrapped";
    QTest::newRow("absent") << split << "xyz" << false << false << qsizetype(1) << qint64(3) << true
                            << "none";
    QTest::newRow("absent, backward")
        << split << "xyz" << false << false << qsizetype(1) << qint64(3) << false << "none";
    QTest::newRow("UTF-8 text in a UTF-8 entry")
        << QList<Step>{{kRemote, 1, "\xCF\xF0\xE8", false, LogEncoding::Windows1251},
                       {kLocal, 1, "x \xD0\x9F\xD1\x80\xD0\xB8", false, LogEncoding::Utf8}}
        << "при" << false << false << qsizetype(0) << qint64(1) << true << "1:2-1:8";
    QTest::newRow("1251 text in a 1251 entry")
        << QList<Step>{{kRemote, 1, "x \xCF\xF0\xE8", false, LogEncoding::Windows1251}} << "при"
        << false << false << qsizetype(0) << qint64(0) << true << "0:2-0:5";
    QTest::newRow("text not written in the entry's set")
        << QList<Step>{{kRemote, 1, "\xCF\xF0\xE8", false, LogEncoding::Windows1252}} << "при"
        << false << false << qsizetype(0) << qint64(0) << true << "none";
    QTest::newRow("a change of set parts the stream")
        << QList<Step>{{kLocal, 1, "Hel", false, LogEncoding::Windows1252},
                       {kLocal, 1, "lo", false, LogEncoding::Utf8}}
        << "Hello" << false << false << qsizetype(0) << qint64(0) << true << "none";
    QTest::newRow("hex entries are searched alike")
        << QList<Step>{{kLocal, 1, "say Hel", true}, {kLocal, 1, "lo", true}} << "hello" << false
        << false << qsizetype(0) << qint64(0) << true << "0:4-1:2";

    // The log's own words are never matched, in either mode, typed or in hex; the traffic around
    // them is, and a notice parts the stream like any entry of another stream.
    const Step refused{"Error: Remote not reached",
                       1,
                       "Remote not reached: Connection refused",
                       false,
                       LogEncoding::Windows1252,
                       7,
                       EntryKind::Notice};
    const Step reset{"Error: Local has closed",
                     1,
                     "8 bytes from the remote were not delivered: the local side reset the "
                     "connection",
                     true,
                     LogEncoding::Windows1252,
                     7,
                     EntryKind::Notice};
    const Step refusedTraffic{kLocal, 1, "GET refused", false, LogEncoding::Windows1252, 7};
    QTest::newRow("a notice is not searched") << QList<Step>{refused} << "refused" << false << false
                                              << qsizetype(0) << qint64(0) << true << "none";
    QTest::newRow("a notice in hex mode is not searched")
        << QList<Step>{reset} << "reset" << false << false << qsizetype(0) << qint64(0) << true
        << "none";
    QTest::newRow("hex input skips a notice") << QList<Step>{refused} << "72 65 66" << true << false
                                              << qsizetype(0) << qint64(0) << true << "none";
    QTest::newRow("forward past a notice to the traffic")
        << QList<Step>{refused, refusedTraffic} << "refused" << false << false << qsizetype(0)
        << qint64(0) << true << "1:4-1:11";
    QTest::newRow("backward past a notice to the traffic")
        << QList<Step>{refusedTraffic, refused} << "refused" << false << false << qsizetype(2)
        << qint64(0) << false << "0:4-0:11";
    QTest::newRow("from inside a notice, forward")
        << QList<Step>{refusedTraffic, reset, refusedTraffic} << "refused" << false << false
        << qsizetype(1) << qint64(30) << true << "2:4-2:11";
    QTest::newRow("from inside a notice, backward")
        << QList<Step>{refusedTraffic, reset, refusedTraffic} << "refused" << false << false
        << qsizetype(1) << qint64(30) << false << "0:4-0:11";
    QTest::newRow("a notice parts the stream")
        << QList<Step>{{kLocal, 1, "Hel", false, LogEncoding::Windows1252, 7},
                       reset,
                       {kLocal, 1, "lo", false, LogEncoding::Windows1252, 7}}
        << "Hello" << false << false << qsizetype(0) << qint64(0) << true << "none";
}

void TestLogSearch::find()
{
    QFETCH(QList<Step>, steps);
    QFETCH(QString, text);
    QFETCH(bool, hex);
    QFETCH(bool, matchCase);
    QFETCH(qsizetype, originEntry);
    QFETCH(qint64, originOffset);
    QFETCH(bool, forward);
    QFETCH(QString, expected);
    LogStore store(spillIn(dir_));
    fill(store, steps);
    LogSearch search(store);
    search.start(std::make_shared<SearchQuery>(text, hex, matchCase),
                 DataPosition{originEntry, originOffset}, forward);
    run(search, store);
    QCOMPARE(describe(search), expected);
}

void TestLogSearch::agreesWithPlainSearch()
{
    // Small random logs of two pairs' entries (and empty ones, and notices whose words are of the
    // same alphabet) over a two-letter alphabet, searched from every place both ways, against a
    // plain search of each stream's bytes put together, in which a notice has no bytes.
    QRandomGenerator random(11);
    for (int round = 0; round < 60; ++round) {
        LogStore store(spillIn(dir_));
        const int entries = 1 + int(random.bounded(8));
        for (int e = 0; e < entries; ++e) {
            QByteArray data;
            for (int k = int(random.bounded(5)); k > 0; --k)
                data.append(random.bounded(2) ? 'a' : 'b');
            const int kind = int(random.bounded(7));
            if (kind == 6) {
                store.append(LogEntry{1, "Error: Remote has closed", {}, data, EntryKind::Notice},
                             EntryStamp{QStringLiteral("D"), 0, random.bounded(2) == 1});
                continue;
            }
            const QByteArray title = kind == 0   ? QByteArray("Connection Opened")
                                     : kind == 1 ? kRemote
                                                 : kLocal;
            store.append(QStringLiteral("D"), title, kind == 2 ? 2 : 1, false,
                         kind == 0 ? QByteArray() : data);
        }
        QByteArray pattern;
        for (int k = 1 + int(random.bounded(3)); k > 0; --k)
            pattern.append(random.bounded(2) ? 'a' : 'b');

        // Every match start in log order, with its end.
        std::vector<std::pair<DataPosition, DataPosition>> all;
        for (qsizetype first = 0; first < store.entryCount();) {
            qsizetype last = first;
            while (last + 1 < store.entryCount() && sameStream(store, last, last + 1))
                ++last;
            QByteArray bytes;
            std::vector<DataPosition> places;
            for (qsizetype e = first; e <= last; ++e) {
                const StoredEntry entry = store.entry(e);
                const QByteArray data = entry.kind == EntryKind::Notice ? QByteArray() : entry.data;
                bytes += data;
                for (qsizetype k = 0; k < data.size(); ++k)
                    places.push_back({e, k});
            }
            for (qsizetype at = bytes.indexOf(pattern); at >= 0;
                 at = bytes.indexOf(pattern, at + 1)) {
                const DataPosition end = places[size_t(at + pattern.size() - 1)];
                all.emplace_back(places[size_t(at)], DataPosition{end.entry, end.offset + 1});
            }
            first = last + 1;
        }

        // The marks on each body line cover exactly the bytes of the matches in it.
        const SearchQuery query(QString::fromLatin1(pattern), false, true);
        for (qsizetype e = 0; e < store.entryCount(); ++e) {
            const EntryLayout layout = store.entryLayout(e);
            QByteArray expected(layout.dataSize, '-');
            for (const auto& [from, to] : all)
                for (DataPosition p = from; p < to;
                     p = p.offset + 1 < store.entryLayout(p.entry).dataSize
                             ? DataPosition{p.entry, p.offset + 1}
                             : DataPosition{p.entry + 1, 0})
                    if (p.entry == e && p.offset < layout.dataSize)
                        expected[p.offset] = 'x';
            const LineIndex body = store.entryFirstLine(e) + layout.firstBodyLine();
            const CharOffset start = store.lineStart(body);
            std::vector<std::pair<CharOffset, CharOffset>> marks;
            LogSearch::matchesIn(store, query, start, start + layout.dataSize, &marks);
            QByteArray shown(layout.dataSize, '-');
            for (const auto& [a, b] : marks)
                for (qint64 k = a - start; k < b - start; ++k)
                    shown[k] = 'x';
            QCOMPARE(shown, expected);
        }

        for (qsizetype e = 0; e <= store.entryCount(); ++e) {
            const qint64 size = e < store.entryCount() ? store.entryLayout(e).dataSize : 0;
            for (qint64 offset = 0; offset <= size; ++offset) {
                const DataPosition origin{e, offset};
                for (const bool forward : {true, false}) {
                    QString expected = QStringLiteral("none");
                    if (!all.empty()) {
                        auto pick = all.front();
                        bool wrapped = false;
                        if (forward) {
                            auto it = std::find_if(all.begin(), all.end(), [&](const auto& m) {
                                return m.first >= origin;
                            });
                            wrapped = it == all.end();
                            pick = wrapped ? all.front() : *it;
                        } else {
                            auto it = std::find_if(all.rbegin(), all.rend(),
                                                   [&](const auto& m) { return m.first < origin; });
                            wrapped = it == all.rend();
                            pick = wrapped ? all.back() : *it;
                        }
                        expected = QStringLiteral("%1:%2-%3:%4%5")
                                       .arg(pick.first.entry)
                                       .arg(pick.first.offset)
                                       .arg(pick.second.entry)
                                       .arg(pick.second.offset)
                                       .arg(wrapped ? QStringLiteral(" wrapped") : QString());
                    }
                    // Pieces of one to three bytes put every edge case of a piece into a log
                    // this small.
                    LogSearch search(store, 1 + (round + e) % 3);
                    search.start(
                        std::make_shared<SearchQuery>(QString::fromLatin1(pattern), false, true),
                        origin, forward);
                    run(search, store);
                    QVERIFY2(describe(search) == expected,
                             qPrintable(QStringLiteral("round %1, %2 from %3:%4: %5 instead of %6")
                                            .arg(round)
                                            .arg(forward ? "forward" : "backward")
                                            .arg(e)
                                            .arg(offset)
                                            .arg(describe(search), expected)));
                }
            }
        }
    }
}

void TestLogSearch::acrossPiecesAndFromDisk_data()
{
    QTest::addColumn<qint64>("at");
    QTest::addColumn<bool>("forward");
    // The search reads 256 KiB at a time; these straddle the first pieces' edges.
    const qint64 piece = 256 << 10;
    for (const bool forward : {true, false}) {
        const char* way = forward ? "forward" : "backward";
        QTest::addRow("start of the log, %s", way) << qint64(0) << forward;
        QTest::addRow("over a piece edge, %s", way) << piece - 3 << forward;
        QTest::addRow("over a second edge, %s", way) << 2 * piece - 1 << forward;
        QTest::addRow("over an entry edge deep in the log, %s", way)
            << qint64(20 << 20) - 2 << forward;
    }
}

void TestLogSearch::acrossPiecesAndFromDisk()
{
    QFETCH(qint64, at);
    QFETCH(bool, forward);
    // 24 MiB in 1 MiB entries of one stream, most of it written to the disk and dropped from
    // every cache, with one needle.
    LogStore store(spillIn(dir_));
    const QByteArray needle("NEEDLE");
    const qint64 entrySize = 1 << 20;
    for (qint64 e = 0; e < 24; ++e) {
        QByteArray data(entrySize, 'x');
        for (qint64 k = 0; k < needle.size(); ++k)
            if (at + k >= e * entrySize && at + k < (e + 1) * entrySize)
                data[at + k - e * entrySize] = needle[k];
        store.append(QStringLiteral("D"), kLocal, 1, false, data);
    }
    // The writer thread's pace sets how long this takes; the bound only ends a hang.
    for (int i = 0; i < 6000 && store.bytesOnDisk() < (16 << 20); ++i) {
        store.poll(QStringLiteral("D"), 0);
        QThread::msleep(10);
    }
    QVERIFY(store.bytesOnDisk() >= (16 << 20));
    store.dropCaches();

    LogSearch search(store);
    const DataPosition origin = forward ? DataPosition{} : DataPosition{store.entryCount(), 0};
    search.start(std::make_shared<SearchQuery>(QStringLiteral("needle"), false, false), origin,
                 forward);
    QCOMPARE(run(search, store), LogSearch::State::Found);
    const qint64 end = at + needle.size();
    QCOMPARE(search.match().start, (DataPosition{at / entrySize, at % entrySize}));
    QCOMPARE(search.match().end, (DataPosition{(end - 1) / entrySize, (end - 1) % entrySize + 1}));
    QVERIFY(!search.wrapped());
}

void TestLogSearch::textPositionsOfData()
{
    LogStore store(spillIn(dir_));
    store.append(QStringLiteral("D"), kLocal, 1, false, "hello");
    store.append(QStringLiteral("D"), kLocal, 1, true, QByteArray(20, 'z'));
    // Text entry: "D From Local\nhello\n"; the hex entry starts after it with its separator.
    const CharOffset body(13);
    QCOMPARE(LogSearch::charOf(store, {0, 0}, false), body);
    QCOMPARE(LogSearch::charOf(store, {0, 5}, true), body + 5);
    QCOMPARE(LogSearch::positionOf(store, body + 2), (DataPosition{0, 2}));
    QCOMPARE(LogSearch::positionOf(store, CharOffset(3)), (DataPosition{0, 0}));
    // Byte 17 of the hex entry is the second on its second dump line.
    const CharOffset second = store.lineStart(LineIndex(5));
    QCOMPARE(LogSearch::charOf(store, {1, 17}, false), second + kHexDumpCharColumn + 1);
    QCOMPARE(LogSearch::charOf(store, {1, 18}, true), second + kHexDumpCharColumn + 2);
    QCOMPARE(LogSearch::positionOf(store, second + kHexDumpCharColumn + 1), (DataPosition{1, 17}));
    QCOMPARE(LogSearch::positionOf(store, second + 7), (DataPosition{1, 16}));
    QCOMPARE(LogSearch::positionOf(store, store.textLength()), (DataPosition{2, 0}));
}

void TestLogSearch::highlightsOnALine()
{
    LogStore store(spillIn(dir_));
    store.append(QStringLiteral("D"), kLocal, 1, false, "ab he");
    store.append(QStringLiteral("D"), kLocal, 1, false, "llo hello");
    store.append(QStringLiteral("D"), kRemote, 1, true, QByteArray("..hello"));
    const SearchQuery query(QStringLiteral("hello"), false, true);
    const auto on = [&](LineIndex line) {
        std::vector<std::pair<CharOffset, CharOffset>> ranges;
        const CharOffset start = store.lineStart(line);
        LogSearch::matchesIn(store, query, start, start + store.lineLength(line), &ranges);
        QStringList shown;
        for (const auto& [a, b] : ranges)
            shown.append(QStringLiteral("%1+%2").arg(a - start).arg(b - a));
        return shown.join(u' ');
    };
    // The match across the entries shows in both; the dump line shows both its parts.
    QCOMPARE(on(LineIndex(1)), QStringLiteral("3+2"));
    QCOMPARE(on(LineIndex(4)), QStringLiteral("0+3 4+5"));
    QCOMPARE(on(LineIndex(7)), QStringLiteral("11+14 55+5"));
    QCOMPARE(on(LineIndex(0)), QString());
    std::vector<std::pair<CharOffset, CharOffset>> piece;
    const CharOffset start = store.lineStart(LineIndex(4));
    LogSearch::matchesIn(store, query, start + 5, start + 7, &piece);
    QCOMPARE(piece.size(), size_t(1));
    QCOMPARE(piece.front(), std::make_pair(start + 5, start + 7));
}

void TestLogSearch::clearedLogEndsTheSearch()
{
    LogStore store(spillIn(dir_));
    store.append(QStringLiteral("D"), kLocal, 1, false, QByteArray(4 << 20, 'x'));
    LogSearch search(store);
    search.start(std::make_shared<SearchQuery>(QStringLiteral("y"), false, true), {}, true);
    QCOMPARE(search.step(0), LogSearch::State::Running);
    QVERIFY(search.progress() > 0 && search.progress() < 1);
    store.clear();
    QCOMPARE(search.step(50), LogSearch::State::Failed);
    QCOMPARE(search.error(), LogSearch::Error::Cleared);
    search.start(std::make_shared<SearchQuery>(QStringLiteral("0G"), true, true), {}, true);
    QCOMPARE(search.state(), LogSearch::State::NotFound);
    QCOMPARE(SearchQuery(QStringLiteral("0G"), true, true).error(),
             SearchQuery::Error::NotHexPairs);
    QVERIFY(!SearchQuery(QStringLiteral("ABC"), true, true).isValid());
    QCOMPARE(SearchQuery(QStringLiteral("ABC"), true, true).error(),
             SearchQuery::Error::NotHexPairs);
    QCOMPARE(SearchQuery(QStringLiteral("AB"), true, true).error(), SearchQuery::Error::None);
}

// Limited to one pair, a search finds only that pair's bytes, forward and backward and round the
// end, and never joins the pair's entries to those of another pair between them.
void TestLogSearch::onlyThePairShown()
{
    LogStore store(spillIn(dir_));
    fill(store, {{kLocal, 1, "a needle", false, LogEncoding::Windows1252, 1},
                 {kLocal, 2, "needle b", false, LogEncoding::Windows1252, 2},
                 {kLocal, 1, "nee", false, LogEncoding::Windows1252, 1},
                 {kLocal, 2, "dle", false, LogEncoding::Windows1252, 2},
                 {kLocal, 1, "x needle", false, LogEncoding::Windows1252, 1},
                 {kLocal, 3, "needle c", false, LogEncoding::Windows1252, 3}});
    const auto query = std::make_shared<SearchQuery>(QStringLiteral("needle"), false, false);
    LogSearch search(store);
    search.setPair(2);
    search.start(query, DataPosition{}, true);
    run(search, store);
    QCOMPARE(describe(search), QStringLiteral("1:0-1:6"));
    search.start(query, search.match().end, true);
    run(search, store);
    // "nee" + "dle" of pair 2 lie apart in the log; the only other match is the first, again.
    QCOMPARE(describe(search), QStringLiteral("1:0-1:6 wrapped"));
    search.setPair(1);
    search.start(query, DataPosition{store.entryCount(), 0}, false);
    run(search, store);
    QCOMPARE(describe(search), QStringLiteral("4:2-4:8"));
    search.start(query, search.match().start, false);
    run(search, store);
    QCOMPARE(describe(search), QStringLiteral("0:2-0:8"));
    search.setPair(0);
    search.start(query, DataPosition{4, 8}, true);
    run(search, store);
    QCOMPARE(describe(search), QStringLiteral("5:0-5:6"));
}

QTEST_GUILESS_MAIN(TestLogSearch)
#include "tst_logsearch.moc"
