#pragma once

// What the socket tests share: bounded waiting on the event loop, and a recorder that wires
// every event of a socket into one list, so that a test can check which events fired, in which
// order, and with which error code.

#include "TWSocket.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QMetaObject>
#include <QStringList>
#include <QTest>

#include <functional>

namespace testsupport {

// The bound of a wait for something that is sure to come. It only ends a test that would otherwise
// hang: a wait returns as soon as its condition holds, so the bound is generous enough for a
// sanitizer build on a loaded two-core machine.
constexpr int kWaitMs = 60000;

// Runs the event loop until cond() holds or timeoutMs have passed.
inline bool waitUntil(const std::function<bool()>& cond, int timeoutMs = kWaitMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(2);
    }
    return true;
}

// Runs the event loop until every step queued before this call has run: a queued step that was
// going to fire an event has fired it by then.
inline bool drainQueued()
{
    bool done = false;
    QMetaObject::invokeMethod(
        qApp, [&done] { done = true; }, Qt::QueuedConnection);
    return waitUntil([&done] { return done; });
}

inline QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

struct Recorder
{
    QStringList log;
    QList<QByteArray> chunks;
    // When false the data handler takes nothing, leaving the bytes buffered.
    bool take = true;
    int dataEvents = 0;
    qint64 largestChunk = 0;
    std::function<void(TWSocket*)> onData;

    void attach(TWSocket& socket)
    {
        socket.OnSessionConnected = [this](TWSocket*, quint16 e) {
            log << QStringLiteral("connected %1").arg(e);
        };
        socket.OnSessionClosed = [this](TWSocket*, quint16 e) {
            log << QStringLiteral("closed %1").arg(e);
        };
        socket.OnDnsLookupDone = [this](TWSocket*, quint16 e) {
            log << QStringLiteral("lookup %1").arg(e);
        };
        socket.OnDataSent = [this](TWSocket*, quint16) { log << QStringLiteral("sent"); };
        socket.OnBgException = [this](TWSocket*, const std::exception& e, bool& canClose) {
            log << QStringLiteral("bg %1 %2").arg(QString::fromUtf8(e.what())).arg(canClose);
        };
        socket.OnDataAvailable = [this](TWSocket* s, quint16) {
            ++dataEvents;
            if (take) {
                const QByteArray chunk = s->ReceiveStr();
                if (!chunk.isEmpty()) {
                    chunks << chunk;
                    largestChunk = qMax<qint64>(largestChunk, chunk.size());
                    log << QStringLiteral("data");
                }
            }
            if (onData)
                onData(s);
        };
    }

    QByteArray joined() const
    {
        QByteArray all;
        for (const QByteArray& c : chunks)
            all += c;
        return all;
    }
    int count(const QString& entry) const { return int(log.count(entry)); }
};

} // namespace testsupport
