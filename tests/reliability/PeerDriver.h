#pragma once

#include "LoadSettings.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

// What one end of a connection pair does: the stream it sends, what it expects back, how it ends.
struct PeerScript
{
    uint64_t Seed = 0;
    int64_t SendSize = 0;
    int64_t ExpectSize = 0;
    // After its last byte the end shuts down its sending direction and closes once the other end
    // has ended too; otherwise it closes outright as soon as it has sent and received everything.
    bool HalfClose = true;
    int StartDelayMs = 0;
    // The chance, after each write and each read, of a pause of up to MaxPauseMs in that activity.
    int PausePercent = 0;
    int MaxPauseMs = 0;
    // Faults: a reset once this many bytes have been sent or received (-1: never).
    int64_t ResetAfterSent = -1;
    int64_t ResetAfterReceived = -1;
    // An end that never reads, so that the system pushes back on whoever sends to it.
    bool NeverRead = false;
    // An end that sends back whatever it receives instead of a stream of its own, and closes after
    // the other end has ended and the echo has been written.
    bool Echo = false;
    // Fixed sizes, in bytes, for this end's socket buffers; 0 leaves a size to the system, which
    // grows it with the traffic up to limits that differ from machine to machine. A local end
    // gets them before it connects, a remote end as it is accepted.
    int ReceiveBufferBytes = 0;
    int SendBufferBytes = 0;
};

struct PeerOutcome
{
    int64_t Sent = 0;
    int64_t Received = 0;
    QByteArray SentSha256;
    QByteArray ReceivedSha256;
    bool Connected = false;
    bool Eof = false;
    // The connection was reset under this end, or a send to it failed.
    bool Reset = false;
    bool ResetByUs = false;
    bool Closed = false;
    // More bytes arrived than the script expected.
    bool TooMuch = false;
    int Error = 0;
};

struct PairScript
{
    PeerScript Local;
    PeerScript Remote;
};

struct PairOutcome
{
    PeerOutcome Local;
    PeerOutcome Remote;
    bool HasRemote = false;
    bool Done = false;
};

struct DriverOptions
{
    // Pairs under way at once.
    int Concurrency = 1000;
    // Opens the next pair only after the remote end of this one has been accepted, which ties
    // every remote end to its pair exactly. Without it, remote ends are anonymous and follow
    // AnonymousRemote.
    bool WaitForRemote = true;
    int RemoteWaitMs = LoadSettings::waitMs(10000);
    PeerScript AnonymousRemote;
    // No end ends its stream before every pair has been opened, so that all pairs are open at
    // once.
    bool HoldUntilAllOpen = false;
    // No end sends before every pair has been opened (its start delay counts from then).
    bool StartAfterAllOpen = false;
    // Each local end connects from a loopback address of its own, 127.1.x.y for pair x * 256 + y
    // - 1, so that the relay's PeerAddr names the pair.
    bool DistinctSources = false;
    // The local ends' sockets are made by prepare(), before start(), for tests that take
    // descriptors away in between.
    bool PrecreateSockets = false;
    int TimeoutMs = 300000;
};

// The peers of many connection pairs, on both sides of the relay, driven by one thread with
// epoll: the local ends connect to the relay's port, and the remote ends are accepted on a
// listening socket of the driver's own on 127.0.0.1, which the relay is pointed at. One thread
// for thousands of connections keeps the test light, and because it is not the relay's thread
// the relay is seen exactly as a real peer sees it, with true concurrency. Results are read once
// finished() is true.
class PeerDriver
{
public:
    PeerDriver();
    ~PeerDriver();
    PeerDriver(const PeerDriver&) = delete;
    PeerDriver& operator=(const PeerDriver&) = delete;

    uint16_t remotePort() const { return remotePort_; }

    void prepare(uint16_t RelayPort, std::vector<PairScript> Pairs, DriverOptions Options);
    void start();
    void run(uint16_t RelayPort, std::vector<PairScript> Pairs, DriverOptions Options)
    {
        prepare(RelayPort, std::move(Pairs), std::move(Options));
        start();
    }
    // Resets every connection still open and ends the thread.
    void abort();

    bool finished() const { return finished_.load(std::memory_order_acquire); }
    bool timedOut() const { return timedOut_.load(std::memory_order_acquire); }
    int pairsOpened() const { return opened_.load(std::memory_order_relaxed); }
    int pairsDone() const { return done_.load(std::memory_order_relaxed); }
    // Bytes received and sent by all ends so far.
    int64_t bytesMoved() const { return moved_.load(std::memory_order_relaxed); }
    int64_t bytesSent() const { return sent_.load(std::memory_order_relaxed); }
    // Bytes received by all ends in every plan this driver has run.
    int64_t bytesMovedInAllRuns() const
    {
        return movedBefore_ + moved_.load(std::memory_order_relaxed);
    }

    // Valid once finished().
    const std::vector<PairOutcome>& outcomes() const { return outcomes_; }
    int anonymousRemotes() const { return anonymous_; }
    // Remote connections that arrived while no pair was waiting for one.
    int strayRemotes() const { return stray_; }

private:
    struct Conn;
    struct Loop;

    int remoteListener_ = -1;
    uint16_t remotePort_ = 0;
    std::unique_ptr<Loop> loop_;
    std::vector<PairOutcome> outcomes_;
    int64_t movedBefore_ = 0;
    int anonymous_ = 0;
    int stray_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> timedOut_{false};
    std::atomic<int> opened_{0};
    std::atomic<int> done_{0};
    std::atomic<int64_t> moved_{0};
    std::atomic<int64_t> sent_{0};
};
