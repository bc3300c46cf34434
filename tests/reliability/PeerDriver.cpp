#include "PeerDriver.h"

#include "ByteStream.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <queue>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Bytes a connection reads per readiness event, so that one fast connection cannot starve the
// others; and the most one write hands to the system.
constexpr int64_t kReadBudget = 1 << 20;
constexpr int64_t kMaxWrite = 256 * 1024;
constexpr uint32_t kLoopback = 0x7F000001;

sockaddr_in loopback(uint32_t hostOrderAddr, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(hostOrderAddr);
    return sa;
}

bool isResetError(int e)
{
    return e == ECONNRESET || e == EPIPE || e == ECONNABORTED;
}

void setBuffers(int fd, const PeerScript& script)
{
    if (script.ReceiveBufferBytes > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &script.ReceiveBufferBytes,
                     sizeof script.ReceiveBufferBytes);
    if (script.SendBufferBytes > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &script.SendBufferBytes,
                     sizeof script.SendBufferBytes);
}

} // namespace

struct PeerDriver::Conn
{
    int fd = -1;
    int pair = -1; // -1 for an anonymous remote end
    PeerScript script;
    PeerOutcome* out = nullptr;
    PeerOutcome anonymousOut;

    ByteStream stream{0};
    Dice dice{0};
    Sha256 sentSha;
    Sha256 receivedSha;
    QByteArray pending;
    int64_t pendingPos = 0;
    int64_t generated = 0;

    bool connecting = false;
    bool sending = false; // the start delay has passed
    bool writePaused = false;
    bool readPaused = false;
    bool sendDone = false;
    uint32_t events = 0;
    bool registered = false;

    int64_t unsent() const { return pending.size() - pendingPos; }
};

// The driver thread's state and steps. Everything here runs on that thread only.
struct PeerDriver::Loop
{
    struct Timer
    {
        Clock::time_point at;
        int conn;
        enum Kind
        {
            Start,
            ResumeWrite,
            ResumeRead,
            RetryAccept,
        } kind;
        bool operator>(const Timer& o) const { return at > o.at; }
    };

    PeerDriver* driver = nullptr;
    int epoll = -1;
    int listener = -1;
    uint16_t relayPort = 0;
    std::vector<PairScript> pairs;
    DriverOptions options;
    std::vector<std::unique_ptr<Conn>> conns;
    std::vector<int> precreated;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> timers;
    bool barrierPassed = false;
    std::vector<bool> pairLocalClosed;
    std::vector<bool> pairRemoteClosed;
    size_t nextPair = 0;
    int inProgress = 0;
    int awaiting = -1;
    Clock::time_point awaitingSince;
    bool acceptPaused = false;
    int openAnonymous = 0;
    std::vector<char> scratch = std::vector<char>(size_t(kReadBudget));

    static constexpr uint64_t kListenerTag = ~uint64_t(0);

    ~Loop()
    {
        for (int fd : precreated)
            if (fd >= 0)
                ::close(fd);
        if (epoll >= 0)
            ::close(epoll);
    }

    void addTimer(int conn, Timer::Kind kind, int ms)
    {
        timers.push({Clock::now() + std::chrono::milliseconds(ms), conn, kind});
    }

    bool allOpened() const { return nextPair >= pairs.size() && awaiting < 0; }

    void updateInterest(int index)
    {
        Conn& c = *conns[size_t(index)];
        if (c.fd < 0)
            return;
        uint32_t want = 0;
        if (c.connecting) {
            want = EPOLLOUT;
        } else {
            if (!c.readPaused && !c.script.NeverRead && !c.out->Eof)
                want |= EPOLLIN;
            const bool toWrite = c.unsent() > 0 || (!c.script.Echo && c.sending && !c.sendDone);
            if (toWrite && !c.writePaused)
                want |= EPOLLOUT;
        }
        if (c.registered && want == c.events)
            return;
        epoll_event ev{};
        ev.events = want;
        ev.data.u64 = uint64_t(index);
        ::epoll_ctl(epoll, c.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &ev);
        c.registered = true;
        c.events = want;
    }

    int addConn(int fd, int pair, const PeerScript& script, PeerOutcome* out, bool connecting)
    {
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        c->pair = pair;
        c->script = script;
        c->out = out ? out : &c->anonymousOut;
        c->stream = ByteStream(script.Seed);
        c->dice = Dice(script.Seed);
        c->connecting = connecting;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        conns.push_back(std::move(c));
        const int index = int(conns.size() - 1);
        if (!connecting)
            connected(index);
        updateInterest(index);
        maybeClose(index);
        return index;
    }

    void connected(int index)
    {
        Conn& c = *conns[size_t(index)];
        c.connecting = false;
        c.out->Connected = true;
        if (options.StartAfterAllOpen && !allOpened())
            return;
        startSending(index);
    }

    void startSending(int index)
    {
        Conn& c = *conns[size_t(index)];
        if (c.script.StartDelayMs > 0)
            addTimer(index, Timer::Start, c.script.StartDelayMs);
        else
            c.sending = true;
        checkSendDone(c);
    }

    void openPair()
    {
        const int pair = int(nextPair++);
        int fd = -1;
        if (options.PrecreateSockets) {
            fd = std::exchange(precreated[size_t(pair)], -1);
        } else {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        }
        PairOutcome& outcome = driver->outcomes_[size_t(pair)];
        ++inProgress;
        driver->opened_.fetch_add(1, std::memory_order_relaxed);
        if (fd < 0) {
            outcome.Local.Error = errno;
            outcome.Local.Closed = true;
            finishPair(pair, true, true);
            return;
        }
        setBuffers(fd, pairs[size_t(pair)].Local);
        if (options.DistinctSources) {
            const uint32_t n = uint32_t(pair) + 1;
            sockaddr_in from = loopback(0x7F010000 | (n & 0xFFFF), 0);
            ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
        }
        sockaddr_in to = loopback(kLoopback, relayPort);
        const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        if (rc != 0 && errno != EINPROGRESS) {
            outcome.Local.Error = errno;
            outcome.Local.Closed = true;
            ::close(fd);
            finishPair(pair, true, true);
            return;
        }
        addConn(fd, pair, pairs[size_t(pair)].Local, &outcome.Local, rc != 0);
        if (options.WaitForRemote) {
            awaiting = pair;
            awaitingSince = Clock::now();
        } else {
            pairRemoteClosed[size_t(pair)] = true;
        }
    }

    void finishPair(int pair, bool localClosed, bool remoteClosed)
    {
        if (localClosed)
            pairLocalClosed[size_t(pair)] = true;
        if (remoteClosed)
            pairRemoteClosed[size_t(pair)] = true;
        PairOutcome& outcome = driver->outcomes_[size_t(pair)];
        if (outcome.Done || !pairLocalClosed[size_t(pair)] || !pairRemoteClosed[size_t(pair)])
            return;
        if (awaiting == pair)
            awaiting = -1;
        outcome.Done = true;
        --inProgress;
        driver->done_.fetch_add(1, std::memory_order_relaxed);
    }

    void acceptRemotes()
    {
        for (int n = 0; n < 64; ++n) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: try again shortly instead of spinning on the listener.
                    acceptPaused = true;
                    epoll_event ev{};
                    ev.data.u64 = kListenerTag;
                    ::epoll_ctl(epoll, EPOLL_CTL_MOD, listener, &ev);
                    addTimer(-1, Timer::RetryAccept, 10);
                }
                return;
            }
            if (options.WaitForRemote) {
                if (awaiting < 0) {
                    ++driver->stray_;
                    ::close(fd);
                    continue;
                }
                const int pair = awaiting;
                awaiting = -1;
                PairOutcome& outcome = driver->outcomes_[size_t(pair)];
                outcome.HasRemote = true;
                setBuffers(fd, pairs[size_t(pair)].Remote);
                addConn(fd, pair, pairs[size_t(pair)].Remote, &outcome.Remote, false);
            } else {
                ++driver->anonymous_;
                ++openAnonymous;
                setBuffers(fd, options.AnonymousRemote);
                addConn(fd, -1, options.AnonymousRemote, nullptr, false);
            }
        }
    }

    void closeConn(int index, bool reset)
    {
        Conn& c = *conns[size_t(index)];
        if (c.fd < 0)
            return;
        if (reset) {
            linger l{1, 0};
            ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            c.out->ResetByUs = true;
        }
        if (c.registered)
            ::epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
        ::close(c.fd);
        c.fd = -1;
        c.out->Closed = true;
        c.out->SentSha256 = c.sentSha.hex();
        c.out->ReceivedSha256 = c.receivedSha.hex();
        c.pending.clear();
        if (c.pair < 0) {
            --openAnonymous;
            return;
        }
        const bool local = c.out == &driver->outcomes_[size_t(c.pair)].Local;
        // A local end that is gone before its remote end arrived will not see one any more: the
        // relay drops a remote connection that is still being made with its pair.
        const bool noRemoteYet = local && awaiting == c.pair;
        if (noRemoteYet)
            awaiting = -1;
        finishPair(c.pair, local, !local || noRemoteYet);
    }

    void failConn(int index, int error)
    {
        Conn& c = *conns[size_t(index)];
        c.out->Error = error;
        if (isResetError(error))
            c.out->Reset = true;
        closeConn(index, false);
    }

    void checkSendDone(Conn& c)
    {
        if (c.sendDone || c.script.Echo || c.unsent() > 0 || c.generated < c.script.SendSize)
            return;
        // Held back, the end of each stream keeps every pair alive until all have been opened.
        if (options.HoldUntilAllOpen && !allOpened())
            return;
        c.sendDone = true;
        if (c.script.HalfClose)
            ::shutdown(c.fd, SHUT_WR);
    }

    // Closes an end that has done its part: everything sent, everything expected received, and
    // the other end's end seen when this one half-closed (the relay must carry it across).
    void maybeClose(int index)
    {
        Conn& c = *conns[size_t(index)];
        if (c.fd < 0)
            return;
        bool done;
        if (c.script.Echo) {
            done = c.out->Eof && c.unsent() == 0;
        } else {
            const bool receivedAll = c.out->Received >= c.script.ExpectSize;
            // An end that saw the end of the stream early will get nothing more.
            done = c.sendDone && (c.out->Eof || (!c.script.HalfClose && receivedAll));
        }
        if (done)
            closeConn(index, false);
    }

    void onConnectDone(int index)
    {
        Conn& c = *conns[size_t(index)];
        int error = 0;
        socklen_t len = sizeof error;
        ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &len);
        if (error != 0) {
            failConn(index, error);
            return;
        }
        connected(index);
        updateInterest(index);
        maybeClose(index);
    }

    void onReadable(int index)
    {
        Conn& c = *conns[size_t(index)];
        int64_t budget = kReadBudget;
        while (budget > 0 && c.fd >= 0) {
            const ssize_t n = ::recv(c.fd, scratch.data(), size_t(budget), 0);
            if (n > 0) {
                budget -= n;
                c.out->Received += n;
                driver->moved_.fetch_add(n, std::memory_order_relaxed);
                if (c.script.Echo)
                    c.pending.append(scratch.data(), n);
                else
                    c.receivedSha.add(scratch.data(), n);
                if (!c.script.Echo && c.out->Received > c.script.ExpectSize)
                    c.out->TooMuch = true;
                if (c.script.ResetAfterReceived >= 0 &&
                    c.out->Received >= c.script.ResetAfterReceived) {
                    closeConn(index, true);
                    return;
                }
                if (c.script.PausePercent > 0 && c.dice.chance(c.script.PausePercent)) {
                    c.readPaused = true;
                    addTimer(index, Timer::ResumeRead, int(c.dice.between(1, c.script.MaxPauseMs)));
                    break;
                }
                continue;
            }
            if (n == 0) {
                c.out->Eof = true;
                break;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            if (errno == EINTR)
                continue;
            failConn(index, errno);
            return;
        }
        if (c.fd < 0)
            return;
        updateInterest(index);
        maybeClose(index);
    }

    void onWritable(int index)
    {
        Conn& c = *conns[size_t(index)];
        int64_t budget = kReadBudget;
        while (c.fd >= 0 && !c.writePaused && budget > 0) {
            if (c.unsent() == 0) {
                c.pending.clear();
                c.pendingPos = 0;
                if (c.script.Echo || !c.sending || c.generated >= c.script.SendSize)
                    break;
                int64_t size = std::min<int64_t>(c.script.SendSize - c.generated,
                                                 c.dice.logUniform(1, kMaxWrite));
                if (c.script.ResetAfterSent >= 0 && c.generated < c.script.ResetAfterSent)
                    size = std::min(size, c.script.ResetAfterSent - c.generated);
                c.pending = c.stream.take(size);
                c.sentSha.add(c.pending);
                c.generated += size;
            }
            const ssize_t n = ::send(c.fd, c.pending.constData() + c.pendingPos, size_t(c.unsent()),
                                     MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                if (errno == EINTR)
                    continue;
                failConn(index, errno);
                return;
            }
            c.pendingPos += n;
            c.out->Sent += n;
            budget -= n;
            driver->sent_.fetch_add(n, std::memory_order_relaxed);
            if (c.script.ResetAfterSent >= 0 && c.out->Sent >= c.script.ResetAfterSent) {
                closeConn(index, true);
                return;
            }
            if (c.unsent() == 0 && c.script.PausePercent > 0 &&
                c.dice.chance(c.script.PausePercent)) {
                c.writePaused = true;
                addTimer(index, Timer::ResumeWrite, int(c.dice.between(1, c.script.MaxPauseMs)));
            }
        }
        if (c.fd < 0)
            return;
        checkSendDone(c);
        updateInterest(index);
        maybeClose(index);
    }

    void fireTimers()
    {
        const auto now = Clock::now();
        while (!timers.empty() && timers.top().at <= now) {
            const Timer t = timers.top();
            timers.pop();
            if (t.kind == Timer::RetryAccept) {
                acceptPaused = false;
                epoll_event ev{};
                ev.events = EPOLLIN;
                ev.data.u64 = kListenerTag;
                ::epoll_ctl(epoll, EPOLL_CTL_MOD, listener, &ev);
                continue;
            }
            Conn& c = *conns[size_t(t.conn)];
            if (c.fd < 0)
                continue;
            if (t.kind == Timer::Start)
                c.sending = true;
            else if (t.kind == Timer::ResumeWrite)
                c.writePaused = false;
            else
                c.readPaused = false;
            checkSendDone(c);
            updateInterest(t.conn);
            maybeClose(t.conn);
        }
    }

    int nextTimeoutMs() const
    {
        if (timers.empty())
            return 20;
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(timers.top().at - Clock::now());
        return int(std::clamp<int64_t>(wait.count() + 1, 0, 20));
    }

    bool allDone() const
    {
        return nextPair >= pairs.size() && inProgress == 0 && openAnonymous == 0;
    }

    void closeEverything(bool reset)
    {
        for (size_t i = 0; i < conns.size(); ++i)
            closeConn(int(i), reset);
    }

    void run(const std::atomic<bool>& stop)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(options.TimeoutMs);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kListenerTag;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &ev);
        std::vector<epoll_event> events(512);
        while (!stop.load(std::memory_order_relaxed)) {
            if (awaiting >= 0 &&
                Clock::now() - awaitingSince > std::chrono::milliseconds(options.RemoteWaitMs)) {
                finishPair(awaiting, false, true);
                awaiting = -1;
            }
            while (nextPair < pairs.size() && inProgress < options.Concurrency && awaiting < 0)
                openPair();
            if ((options.HoldUntilAllOpen || options.StartAfterAllOpen) && allOpened() &&
                !barrierPassed) {
                barrierPassed = true;
                for (size_t i = 0; i < conns.size(); ++i) {
                    if (conns[i]->fd < 0 || conns[i]->connecting)
                        continue;
                    if (options.StartAfterAllOpen)
                        startSending(int(i));
                    checkSendDone(*conns[i]);
                    updateInterest(int(i));
                    maybeClose(int(i));
                }
            }
            if (allDone())
                return;
            if (Clock::now() > deadline) {
                driver->timedOut_.store(true, std::memory_order_release);
                closeEverything(true);
                return;
            }
            const int n = ::epoll_wait(epoll, events.data(), int(events.size()), nextTimeoutMs());
            for (int i = 0; i < n; ++i) {
                const uint64_t tag = events[size_t(i)].data.u64;
                const uint32_t what = events[size_t(i)].events;
                if (tag == kListenerTag) {
                    acceptRemotes();
                    continue;
                }
                const int index = int(tag);
                Conn& c = *conns[size_t(index)];
                if (c.fd < 0)
                    continue;
                if (c.connecting) {
                    onConnectDone(index);
                    continue;
                }
                if (what & (EPOLLIN | EPOLLERR | EPOLLHUP))
                    onReadable(index);
                if (c.fd >= 0 && (what & (EPOLLOUT | EPOLLERR)))
                    onWritable(index);
            }
            fireTimers();
        }
        closeEverything(true);
    }
};

PeerDriver::PeerDriver()
{
    remoteListener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (remoteListener_ < 0)
        throw std::runtime_error("no socket for the remote listener");
    int one = 1;
    ::setsockopt(remoteListener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = loopback(kLoopback, 0);
    if (::bind(remoteListener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(remoteListener_, SOMAXCONN) != 0)
        throw std::runtime_error("the remote listener cannot listen");
    socklen_t len = sizeof sa;
    ::getsockname(remoteListener_, reinterpret_cast<sockaddr*>(&sa), &len);
    remotePort_ = ntohs(sa.sin_port);
}

PeerDriver::~PeerDriver()
{
    abort();
    loop_.reset();
    ::close(remoteListener_);
}

void PeerDriver::abort()
{
    stop_.store(true);
    if (thread_.joinable())
        thread_.join();
}

void PeerDriver::prepare(uint16_t RelayPort, std::vector<PairScript> Pairs, DriverOptions Options)
{
    // A driver runs one plan at a time; the previous one has finished by now.
    if (thread_.joinable())
        thread_.join();
    stop_.store(false);
    finished_.store(false);
    timedOut_.store(false);
    opened_.store(0);
    done_.store(0);
    movedBefore_ += moved_.exchange(0);
    sent_.store(0);
    anonymous_ = 0;
    stray_ = 0;
    loop_ = std::make_unique<Loop>();
    loop_->driver = this;
    loop_->listener = remoteListener_;
    loop_->relayPort = RelayPort;
    loop_->pairs = std::move(Pairs);
    loop_->options = std::move(Options);
    loop_->pairLocalClosed.assign(loop_->pairs.size(), false);
    loop_->pairRemoteClosed.assign(loop_->pairs.size(), false);
    loop_->epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (loop_->epoll < 0)
        throw std::runtime_error("no epoll descriptor");
    outcomes_.assign(loop_->pairs.size(), PairOutcome{});
    if (loop_->options.PrecreateSockets)
        for (size_t i = 0; i < loop_->pairs.size(); ++i)
            loop_->precreated.push_back(
                ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

void PeerDriver::start()
{
    thread_ = std::thread([this] {
        loop_->run(stop_);
        // The connections' memory goes now, so that a test measuring the process sees only the
        // relay's.
        loop_->conns.clear();
        finished_.store(true, std::memory_order_release);
    });
}
