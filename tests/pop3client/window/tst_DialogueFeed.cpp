#include "DialogueFeed.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using Event = DialogueFeed::Event;

class tst_DialogueFeed : public QObject
{
    Q_OBJECT

private slots:
    void serverBytesJoinAndOneNoticeWaitsForATake();
    void fullFeedHoldsThePusherUntilTaken();
    void fullFeedLetsAGivingUpPusherGo();
};

void tst_DialogueFeed::serverBytesJoinAndOneNoticeWaitsForATake()
{
    DialogueFeed feed;
    int notices = 0;
    feed.setWaitingNotice([&notices](bool) { ++notices; });

    feed.push(Event::of(Event::Kind::Line, QStringLiteral("Cli: RETR 1")));
    feed.push(Event::of(Event::Kind::ServerBytes, {}, "Serv: "));
    feed.push(Event::of(Event::Kind::ServerBytes, {}, "+OK\r\n"));
    feed.push(Event::of(Event::Kind::Status, QStringLiteral("s")));
    feed.push(Event::of(Event::Kind::ServerBytes, {}, ".\r\n"));
    QCOMPARE(notices, 1);

    const std::vector<Event> events = feed.take();
    QCOMPARE(events.size(), size_t(4));
    QCOMPARE(events[1].bytes, QByteArray("Serv: +OK\r\n"));
    QCOMPARE(events[3].bytes, QByteArray(".\r\n"));
    QVERIFY(feed.take().empty());

    feed.push(Event::of(Event::Kind::Clear));
    QCOMPARE(notices, 2);
}

void tst_DialogueFeed::fullFeedHoldsThePusherUntilTaken()
{
    DialogueFeed feed(1024);
    std::atomic<int> pushed{0};
    std::thread pusher([&] {
        for (int i = 0; i < 8; ++i) {
            feed.push(Event::of(Event::Kind::ServerBytes, {}, QByteArray(512, 'x')));
            feed.waitForRoom([] { return false; });
            ++pushed;
        }
    });
    qint64 taken = 0;
    for (int round = 0; round < 500 && taken < 8 * 512; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Never more than the bound and one push beyond it waits.
        for (const Event& event : feed.take()) {
            QVERIFY(event.bytes.size() <= 1024 + 512);
            taken += event.bytes.size();
        }
    }
    pusher.join();
    QCOMPARE(taken, qint64(8 * 512));
    QCOMPARE(pushed.load(), 8);
}

void tst_DialogueFeed::fullFeedLetsAGivingUpPusherGo()
{
    DialogueFeed feed(16);
    std::atomic<bool> stop{false};
    std::thread pusher([&] {
        feed.push(Event::of(Event::Kind::ServerBytes, {}, QByteArray(64, 'x')));
        feed.waitForRoom([&stop] { return stop.load(); });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    feed.wake();
    pusher.join();
    QCOMPARE(feed.take().front().bytes.size(), 64);
}

QTEST_APPLESS_MAIN(tst_DialogueFeed)
#include "tst_DialogueFeed.moc"
