// A data handler of the relay that throws while a side is receiving: the pair writes one entry
// in its colour for the text, folds the repeats into a count that follows within about a second
// or at the pair's end, stays open and goes on forwarding both ways.

#include "OpenedPair.h"
#include "RelayFixture.h"

#include "Direction.h"
#include "TClient.h"
#include "TWSocket.h"

#include <QtTest>

#include <stdexcept>

namespace {

const QByteArray kFailed = QByteArrayLiteral("Error: handler failed: ");

// Makes the relay's data handler throw, for as long as it lives, on every chunk that starts with
// "boom" (a std::exception with the text "boom") or with "??" (an exception of another type).
class FailingChunks
{
public:
    FailingChunks()
        : previous_(Direction::SetChunkProbe([](const QByteArray& chunk) {
              if (chunk.startsWith("boom"))
                  throw std::runtime_error("boom");
              if (chunk.startsWith("??"))
                  throw 42;
          }))
    {
    }
    ~FailingChunks() { Direction::SetChunkProbe(std::move(previous_)); }

private:
    Direction::ChunkProbe previous_;
};

// The indexes of the failure entries of Pair, in order.
QList<qsizetype> failuresOf(const RelayFixture& app, quint32 Pair)
{
    QList<qsizetype> found;
    const LogStore& store = app.store();
    for (qsizetype i = 0; i < store.entryCount(); ++i)
        if (store.entry(i).title.startsWith(kFailed) && store.entryOrigin(i).pair == Pair)
            found.append(i);
    return found;
}

QList<QByteArray> titlesOf(const RelayFixture& app, const QList<qsizetype>& entries)
{
    QList<QByteArray> titles;
    for (qsizetype i : entries)
        titles.append(app.store().entry(i).title);
    return titles;
}

// Both sides of a pair run in line mode, so that each line is a chunk of its own and one write
// of several failing lines fails the handler once per line.
void lineMode(TClient* pair)
{
    pair->SetLineMode(true);
    pair->RemoteSocket->SetLineMode(true);
}

} // namespace

class TestHandlerFailure : public QObject
{
    Q_OBJECT

private slots:
    void failureIsLoggedAndRepeatsAreCounted();
    void heldCountComesBeforeTheEndOfThePair();
};

void TestHandlerFailure::failureIsLoggedAndRepeatsAreCounted()
{
    FailingChunks failing;
    RawListener remote;
    RelayFixture app;
    // Two pairs: the second one has a colour of its own, unlike the first one's black, and each
    // pair keeps its own entries.
    auto [firstOpened, firstLocal, firstFar, first] = openPair(app, remote);
    QVERIFY(firstOpened);
    auto [opened, local, far, pair] = openPair(app, remote);
    QVERIFY(opened);
    QVERIFY(pair->LogColor != first->LogColor);
    lineMode(first);
    lineMode(pair);

    // The local side's handler fails four times within one read, and the line after them is
    // forwarded.
    QVERIFY(local->writeNow("boom 1\r\nboom 2\r\nboom 3\r\nboom 4\r\nfine\r\n"));
    QVERIFY(waitFor([&] { return far->received == "fine\r\n"; }));
    QVERIFY(waitFor([&] { return failuresOf(app, pair->PairNumber).size() == 2; }, 5000));
    const QList<qsizetype> failures = failuresOf(app, pair->PairNumber);
    QCOMPARE(titlesOf(app, failures),
             (QList<QByteArray>{kFailed + "boom", kFailed + "boom (3 more times)"}));
    for (qsizetype i : failures) {
        QCOMPARE(app.store().entryColor(i), pair->LogColor);
        QCOMPARE(app.store().entryOrigin(i), EntryOrigin{pair->PairNumber});
    }

    // The remote side's handler fails with an exception that is not a std::exception, in the
    // other pair, whose spacing is its own.
    QVERIFY(firstFar->writeNow("?? 1\r\n?? 2\r\nback\r\n"));
    QVERIFY(waitFor([&] { return firstLocal->received == "back\r\n"; }));
    QVERIFY(waitFor([&] { return failuresOf(app, first->PairNumber).size() == 2; }, 5000));
    const QByteArray unknown = kFailed + kUnknownHandlerFailure;
    QCOMPARE(titlesOf(app, failuresOf(app, first->PairNumber)),
             (QList<QByteArray>{unknown, unknown + " (1 more time)"}));
    QCOMPARE(failuresOf(app, pair->PairNumber), failures);

    // Both pairs stay open and forward both ways.
    QCOMPARE(app.pairCount(), 2);
    QVERIFY(app.entriesTitled("Connection Closed").isEmpty());
    local->write("after\r\n");
    far->write("reply\r\n");
    firstLocal->write("up\r\n");
    QVERIFY(waitFor([&] {
        return far->received == "fine\r\nafter\r\n" && local->received == "reply\r\n" &&
               firstFar->received == "up\r\n";
    }));
    QVERIFY(!far->eof && !local->eof && !firstFar->eof && !firstLocal->eof);
}

void TestHandlerFailure::heldCountComesBeforeTheEndOfThePair()
{
    FailingChunks failing;
    RawListener remote;
    RelayFixture app;
    auto [opened, local, far, pair] = openPair(app, remote);
    QVERIFY(opened);
    const quint32 number = pair->PairNumber;
    lineMode(pair);

    QVERIFY(local->writeNow("boom\r\nboom\r\nboom\r\n"));
    QVERIFY(waitFor([&] { return !failuresOf(app, number).isEmpty(); }));
    // The pair ends at once, well within the spacing: the count is told before its last entry.
    local->close(true);
    QVERIFY(app.waitForPairs(0));
    const QList<QByteArray> titles = app.titles();
    QCOMPARE(titles.last(), QByteArray("Connection Closed"));
    QCOMPARE(titlesOf(app, failuresOf(app, number)),
             (QList<QByteArray>{kFailed + "boom", kFailed + "boom (2 more times)"}));
    QCOMPARE(titles.at(titles.size() - 2), kFailed + "boom (2 more times)");

    // Nothing is left to fire once the pair has gone.
    const qsizetype entries = app.store().entryCount();
    settle(int(HandlerFailures::kSpacing.count()) + 200);
    QCOMPARE(app.store().entryCount(), entries);
}

QTEST_MAIN(TestHandlerFailure)
#include "tst_handlerfailure.moc"
