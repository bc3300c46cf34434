#pragma once

#include "BlockingSocketApi.h"

#include <atomic>

// A request to stop, raised from any thread and seen by a blocking wait on another. It is a flag
// for the checks made between waits plus a wake channel (a self-pipe) whose read end is polled
// beside the socket, so a wait that is already blocked wakes at once instead of at its time-out.
// Shutting the socket down from the other thread would wake it too, but it would race with the
// socket's own thread closing and reusing the descriptor; the channel belongs to this object and
// lives as long as it does. The request stays raised until clear().
class StopSignal
{
public:
    StopSignal();
    ~StopSignal();

    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void raise() noexcept;
    void clear();
    bool raised() const noexcept { return m_raised.load(std::memory_order_acquire); }

    // The descriptor that turns readable once the request is raised.
    BlockingSocketApi::Handle handle() const { return m_channel.readEnd; }

private:
    std::atomic<bool> m_raised{false};
    BlockingSocketApi::WakeChannel m_channel;
};
