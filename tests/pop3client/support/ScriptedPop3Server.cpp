#include "ScriptedPop3Server.h"

#include <chrono>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// No single wait of the server lasts longer than this, so a client that misbehaves makes a test
// fail instead of hanging it.
constexpr int LongestWaitMs = 10000;
constexpr int PollSliceMs = 20;

} // namespace

ScriptedPop3Server::ScriptedPop3Server()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(m_listenFd, 4) == 0) {
        socklen_t length = sizeof address;
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
}

ScriptedPop3Server::~ScriptedPop3Server()
{
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    closeConnection();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

ScriptedPop3Server& ScriptedPop3Server::send(const QByteArray& bytes)
{
    m_steps.append({Kind::Send, bytes, 0});
    return *this;
}

ScriptedPop3Server& ScriptedPop3Server::pause(int ms)
{
    m_steps.append({Kind::Pause, {}, ms});
    return *this;
}

ScriptedPop3Server& ScriptedPop3Server::readLine()
{
    m_steps.append({Kind::ReadLine, {}, 0});
    return *this;
}

ScriptedPop3Server& ScriptedPop3Server::stall(int maxMs)
{
    m_steps.append({Kind::Stall, {}, maxMs});
    return *this;
}

ScriptedPop3Server& ScriptedPop3Server::holdUntilReleased()
{
    m_steps.append({Kind::Hold, {}, 0});
    return *this;
}

ScriptedPop3Server& ScriptedPop3Server::close()
{
    m_steps.append({Kind::Close, {}, 0});
    return *this;
}

ScriptedPop3Server& ScriptedPop3Server::sendAndClose(const QByteArray& bytes)
{
    m_steps.append({Kind::SendAndClose, bytes, 0});
    return *this;
}

ScriptedPop3Server& ScriptedPop3Server::trickle(const QByteArray& bytes, int intervalMs, int maxMs)
{
    m_steps.append({Kind::Trickle, bytes, maxMs, intervalMs});
    return *this;
}

ScriptedPop3Server& ScriptedPop3Server::flood(int maxMs)
{
    m_steps.append({Kind::Flood, {}, maxMs});
    return *this;
}

ScriptedPop3Server& ScriptedPop3Server::reset()
{
    m_steps.append({Kind::Reset, {}, 0});
    return *this;
}

ScriptedPop3Server& ScriptedPop3Server::acceptNext()
{
    m_steps.append({Kind::AcceptNext, {}, 0});
    return *this;
}

void ScriptedPop3Server::start()
{
    m_thread = std::thread([this] { run(); });
}

bool ScriptedPop3Server::waitFinished(int maxMs)
{
    std::unique_lock lock(m_mutex);
    return m_finishedChanged.wait_for(lock, std::chrono::milliseconds(maxMs),
                                      [this] { return m_finished; });
}

bool ScriptedPop3Server::waitClientClosed(int maxMs)
{
    for (int waited = 0; waited < maxMs; waited += PollSliceMs) {
        if (m_clientClosed)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(PollSliceMs));
    }
    return m_clientClosed;
}

bool ScriptedPop3Server::waitAccepted(int count, int maxMs)
{
    for (int waited = 0; waited < maxMs && m_accepted < count; waited += PollSliceMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(PollSliceMs));
    return m_accepted >= count;
}

QByteArray ScriptedPop3Server::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

QList<QByteArray> ScriptedPop3Server::linesRead() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

void ScriptedPop3Server::run()
{
    if (acceptConnection()) {
        for (const Step& step : std::as_const(m_steps)) {
            if (m_stopping)
                break;
            bool ok = true;
            switch (step.kind) {
            case Kind::Send:
                ok = ::send(m_connectionFd, step.bytes.constData(), step.bytes.size(),
                            MSG_NOSIGNAL) == step.bytes.size();
                break;
            case Kind::Pause:
                std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                break;
            case Kind::ReadLine:
                ok = readLineFromClient();
                break;
            case Kind::Stall:
                stallConnection(step.ms);
                break;
            case Kind::Hold:
                holdConnection();
                break;
            case Kind::Close:
                closeConnection();
                break;
            case Kind::SendAndClose: {
                // Corked, the bytes wait in the kernel until the close, which sends them with
                // the FIN in one segment.
                const int on = 1;
                ::setsockopt(m_connectionFd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
                ok = ::send(m_connectionFd, step.bytes.constData(), step.bytes.size(),
                            MSG_NOSIGNAL) == step.bytes.size();
                closeConnection();
                break;
            }
            case Kind::Trickle:
                trickleBytes(step);
                break;
            case Kind::Flood:
                floodConnection(step.ms);
                break;
            case Kind::Reset: {
                const linger abortive{1, 0};
                ::setsockopt(m_connectionFd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
                closeConnection();
                break;
            }
            case Kind::AcceptNext:
                closeConnection();
                ok = acceptConnection();
                break;
            }
            if (!ok)
                break;
            ++m_stepsDone;
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_finishedChanged.notify_all();
    drainAfterScript();
}

bool ScriptedPop3Server::acceptConnection()
{
    for (int waited = 0; waited < LongestWaitMs && !m_stopping; waited += PollSliceMs) {
        pollfd entry{m_listenFd, POLLIN, 0};
        if (::poll(&entry, 1, PollSliceMs) > 0) {
            m_connectionFd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (m_connectionFd < 0)
                return false;
            ++m_accepted;
            m_clientClosed = false;
            return true;
        }
    }
    return false;
}

bool ScriptedPop3Server::receiveSome(int waitMs)
{
    if (m_connectionFd < 0)
        return false;
    pollfd entry{m_connectionFd, POLLIN, 0};
    if (::poll(&entry, 1, waitMs) <= 0)
        return true;
    char buffer[4096];
    const ssize_t count = ::recv(m_connectionFd, buffer, sizeof buffer, 0);
    if (count <= 0) {
        m_clientClosed = true;
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_received.append(buffer, count);
    m_unparsed.append(buffer, count);
    return true;
}

bool ScriptedPop3Server::readLineFromClient()
{
    for (int waited = 0; waited < LongestWaitMs && !m_stopping; waited += PollSliceMs) {
        {
            std::lock_guard lock(m_mutex);
            const qsizetype end = m_unparsed.indexOf("\r\n");
            if (end >= 0) {
                m_lines.append(m_unparsed.left(end));
                m_unparsed.remove(0, end + 2);
                return true;
            }
        }
        if (!receiveSome(PollSliceMs))
            return false;
    }
    return false;
}

void ScriptedPop3Server::stallConnection(int maxMs)
{
    for (int waited = 0; waited < maxMs && !m_stopping; waited += PollSliceMs) {
        if (!receiveSome(PollSliceMs))
            return;
    }
}

void ScriptedPop3Server::holdConnection()
{
    for (int waited = 0; waited < LongestWaitMs && !m_released && !m_stopping;
         waited += PollSliceMs) {
        if (!receiveSome(PollSliceMs))
            return;
    }
}

void ScriptedPop3Server::trickleBytes(const Step& step)
{
    const auto start = std::chrono::steady_clock::now();
    for (const char byte : step.bytes) {
        if (m_stopping ||
            std::chrono::steady_clock::now() - start > std::chrono::milliseconds(step.ms))
            return;
        if (::send(m_connectionFd, &byte, 1, MSG_NOSIGNAL) != 1)
            return;
        ++m_sent;
        if (!receiveSome(step.intervalMs))
            return;
    }
}

void ScriptedPop3Server::floodConnection(int maxMs)
{
    const QByteArray line = QByteArray(78, 'x') + "\r\n";
    QByteArray block;
    while (block.size() < 65536)
        block += line;
    const auto start = std::chrono::steady_clock::now();
    while (!m_stopping &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(maxMs)) {
        pollfd entry{m_connectionFd, POLLOUT, 0};
        if (::poll(&entry, 1, PollSliceMs) <= 0)
            continue;
        const ssize_t sent = ::send(m_connectionFd, block.constData(), size_t(block.size()),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            m_clientClosed = true;
            return;
        }
        if (sent > 0)
            m_sent += sent;
    }
}

void ScriptedPop3Server::drainAfterScript()
{
    // Whatever the client sends after the script's last step is still recorded, until it closes
    // or the test ends, so that a test can tell that nothing more was sent.
    while (!m_stopping && m_connectionFd >= 0) {
        if (!receiveSome(PollSliceMs))
            return;
    }
}

void ScriptedPop3Server::closeConnection()
{
    if (m_connectionFd >= 0) {
        ::close(m_connectionFd);
        m_connectionFd = -1;
    }
}
