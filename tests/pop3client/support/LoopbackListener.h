#pragma once

#include <QList>
#include <QtGlobal>

// A listening socket on 127.0.0.1 or ::1 that the test drives by hand on its own thread: the
// system completes a client's connect from its accept queue, so the test can open a client, then
// accept and talk. After stopAnswering() the queue is full, and every further connect
// is never answered, which is how a host that does not respond looks on the loopback interface.
// Every socket it made is closed when it goes.
class LoopbackListener
{
public:
    enum class Family
    {
        IPv4,
        IPv6
    };

    explicit LoopbackListener(Family family = Family::IPv4);
    ~LoopbackListener();

    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // Fills the accept queue, so that the system leaves further connects unanswered.
    void stopAnswering();

    bool isValid() const { return m_listenFd >= 0 && m_port != 0; }
    quint16 port() const { return m_port; }

    // Accepts one queued connection within waitMs; -1 when none came. The descriptor stays owned
    // by the listener.
    int accept(int waitMs);

private:
    int m_listenFd = -1;
    quint16 m_port = 0;
    QList<int> m_others;
};
