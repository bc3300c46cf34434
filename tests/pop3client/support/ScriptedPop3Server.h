#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// A POP3 server that plays a script, for tests of the blocking client. It listens on 127.0.0.1 on
// an ephemeral port and runs on its own thread with plain blocking sockets, so that the client
// under test can block the test's thread exactly as it blocks its worker thread. Each step sends
// chosen bytes, pauses, waits for the client's next line, closes (also together with the last
// bytes), resets, stalls, holds until the test releases it, trickles bytes one at a time or
// floods without end; the script runs once per accepted connection until it reaches an acceptNext
// step. Every wait in it is bounded, and the destructor stops the thread and closes every socket
// whatever state the script is in.
class ScriptedPop3Server
{
public:
    ScriptedPop3Server();
    ~ScriptedPop3Server();

    ScriptedPop3Server(const ScriptedPop3Server&) = delete;
    ScriptedPop3Server& operator=(const ScriptedPop3Server&) = delete;

    // Script building; call before start().
    ScriptedPop3Server& send(const QByteArray& bytes);
    ScriptedPop3Server& pause(int ms);
    // Waits for one line from the client (up to its CR LF) and records it.
    ScriptedPop3Server& readLine();
    // Holds the connection without sending until the client closes it or the time runs out.
    ScriptedPop3Server& stall(int maxMs);
    // Holds the connection without sending until the test calls release() (or the client closes
    // it), so that a test can act while the client waits in the middle of a reply however slowly
    // either side runs.
    ScriptedPop3Server& holdUntilReleased();
    ScriptedPop3Server& close();
    // Sends the bytes and closes in the same segment, so that the client sees the data and the
    // end of the stream together.
    ScriptedPop3Server& sendAndClose(const QByteArray& bytes);
    // Sends the bytes one at a time, intervalMs apart, for at most maxMs.
    ScriptedPop3Server& trickle(const QByteArray& bytes, int intervalMs, int maxMs);
    // Sends line after line without end until the client closes or maxMs have passed.
    ScriptedPop3Server& flood(int maxMs);
    // Closes with a reset rather than an orderly end, which the client sees as a socket error.
    ScriptedPop3Server& reset();
    // Accepts the next connection and goes on with the script on it.
    ScriptedPop3Server& acceptNext();

    void start();
    quint16 port() const { return m_port; }
    // Ends a holdUntilReleased step; any thread may call it.
    void release() { m_released = true; }
    // The steps of the script so far, and those the running script has finished: a test that
    // notes the count after a step can wait until the server is past that step.
    int stepCount() const { return int(m_steps.size()); }
    int stepsDone() const { return m_stepsDone; }

    // Waits until the script has run to its end (after which the server goes on recording what the
    // client sends). False when it did not within maxMs.
    bool waitFinished(int maxMs);

    // Waits until the client has closed the connection that the script ended on.
    bool waitClientClosed(int maxMs);

    // Everything received from the client on all connections, and the lines read by readLine.
    QByteArray received() const;
    QList<QByteArray> linesRead() const;
    // The number of bytes sent by trickle and flood steps.
    qint64 bytesSent() const { return m_sent; }
    // Whether the client closed a stalled connection, or closed after the script's last step.
    bool clientClosed() const { return m_clientClosed; }
    int connectionsAccepted() const { return m_accepted; }
    // Waits until at least count connections have been accepted; the client's connect returns as
    // soon as the system has queued the connection, before the server thread takes it.
    bool waitAccepted(int count, int maxMs);

private:
    enum class Kind
    {
        Send,
        Pause,
        ReadLine,
        Stall,
        Hold,
        Close,
        SendAndClose,
        Trickle,
        Flood,
        Reset,
        AcceptNext
    };
    struct Step
    {
        Kind kind;
        QByteArray bytes;
        int ms = 0;
        int intervalMs = 0;
    };

    void run();
    bool acceptConnection();
    bool readLineFromClient();
    void stallConnection(int maxMs);
    void holdConnection();
    void trickleBytes(const Step& step);
    void floodConnection(int maxMs);
    void drainAfterScript();
    bool receiveSome(int waitMs);
    void closeConnection();

    QList<Step> m_steps;
    int m_listenFd = -1;
    int m_connectionFd = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_clientClosed{false};
    std::atomic<int> m_accepted{0};
    std::atomic<qint64> m_sent{0};
    std::atomic<bool> m_released{false};
    std::atomic<int> m_stepsDone{0};

    mutable std::mutex m_mutex;
    std::condition_variable m_finishedChanged;
    bool m_finished = false;
    QByteArray m_received;
    QByteArray m_unparsed;
    QList<QByteArray> m_lines;
};
