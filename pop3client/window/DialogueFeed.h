#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

// What the worker thread's dialogue has written and the GUI thread has not shown yet. The worker
// pushes; the window takes everything at once when it is told that something is waiting, at most
// once a frame. Server bytes that follow server bytes join the same event, so a fast reply
// arrives in a few large batches rather than one queued event per piece read.
//
// The feed is bounded: once more server bytes wait than maxPendingBytes, the worker waits until
// the window has taken them. A window that falls behind therefore slows the reading down (and the
// kernel then slows the server) instead of letting memory grow with the reply. An unbounded queue
// with a drop policy was rejected: a protocol debugger must see every byte.
class DialogueFeed
{
public:
    struct Event
    {
        enum class Kind
        {
            Line,
            ServerBytes,
            Clear,
            Status,
            ReplyTime,
            Error,
            // A request has ended; the other fields of the event tell the connection's state.
            Finished
        };
        Kind kind = Kind::Line;
        QString text;
        QByteArray bytes;
        qint64 value = 0;
        bool connectionActive = false;
        bool awaitingChallenge = false;

        static Event of(Kind kind, QString text = {}, QByteArray bytes = {})
        {
            Event event;
            event.kind = kind;
            event.text = std::move(text);
            event.bytes = std::move(bytes);
            return event;
        }
    };

    static constexpr qsizetype DefaultMaxPendingBytes = 1024 * 1024;

    explicit DialogueFeed(qsizetype maxPendingBytes = DefaultMaxPendingBytes)
        : m_maxPendingBytes(maxPendingBytes)
    {
    }

    // Called on the pushing thread when the feed goes from taken to waiting (full false) and once
    // when a pusher has to wait for room (full true); it must only post a note to the GUI thread.
    // A full feed is worth emptying before the next frame, since the reading waits for it.
    void setWaitingNotice(std::function<void(bool full)> notice);

    void push(Event event);
    // Waits while too many server bytes are waiting, until the window takes them or
    // shouldGiveUp() turns true; looks at shouldGiveUp every few milliseconds.
    void waitForRoom(const std::function<bool()>& shouldGiveUp);

    std::vector<Event> take();
    // Wakes a waitForRoom so that it looks at its condition again.
    void wake();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_roomMade;
    std::vector<Event> m_events;
    qsizetype m_pendingBytes = 0;
    const qsizetype m_maxPendingBytes;
    bool m_noticeSent = false;
    bool m_fullNoticeSent = false;
    std::function<void(bool full)> m_notice;
};
