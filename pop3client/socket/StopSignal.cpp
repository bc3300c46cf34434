#include "StopSignal.h"

StopSignal::StopSignal() : m_channel(BlockingSocketApi::openWakeChannel()) {}

StopSignal::~StopSignal()
{
    BlockingSocketApi::closeWakeChannel(m_channel);
}

void StopSignal::raise() noexcept
{
    m_raised.store(true, std::memory_order_release);
    BlockingSocketApi::raiseWake(m_channel);
}

void StopSignal::clear()
{
    // The flag goes first: a raise that slips in between leaves the flag set, which every wait
    // checks before it polls, so the later request is never lost.
    m_raised.store(false, std::memory_order_release);
    BlockingSocketApi::clearWake(m_channel);
}
