#include "DialogueFeed.h"

#include <chrono>

void DialogueFeed::setWaitingNotice(std::function<void(bool full)> notice)
{
    std::lock_guard lock(m_mutex);
    m_notice = std::move(notice);
}

void DialogueFeed::push(Event event)
{
    std::function<void(bool)> notice;
    {
        std::lock_guard lock(m_mutex);
        if (event.kind == Event::Kind::ServerBytes) {
            m_pendingBytes += event.bytes.size();
            if (!m_events.empty() && m_events.back().kind == Event::Kind::ServerBytes) {
                m_events.back().bytes += event.bytes;
                event = {};
            } else {
                m_events.push_back(std::move(event));
            }
        } else {
            m_events.push_back(std::move(event));
        }
        if (!m_noticeSent) {
            m_noticeSent = true;
            notice = m_notice;
        }
    }
    if (notice)
        notice(false);
}

void DialogueFeed::waitForRoom(const std::function<bool()>& shouldGiveUp)
{
    std::unique_lock lock(m_mutex);
    if (m_pendingBytes > m_maxPendingBytes && !m_fullNoticeSent && m_notice) {
        m_fullNoticeSent = true;
        const std::function<void(bool)> notice = m_notice;
        lock.unlock();
        notice(true);
        lock.lock();
    }
    while (m_pendingBytes > m_maxPendingBytes && !shouldGiveUp())
        m_roomMade.wait_for(lock, std::chrono::milliseconds(20));
}

std::vector<DialogueFeed::Event> DialogueFeed::take()
{
    std::vector<Event> events;
    {
        std::lock_guard lock(m_mutex);
        events.swap(m_events);
        m_pendingBytes = 0;
        m_noticeSent = false;
        m_fullNoticeSent = false;
    }
    m_roomMade.notify_all();
    return events;
}

void DialogueFeed::wake()
{
    m_roomMade.notify_all();
}
