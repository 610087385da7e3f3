/*
 * Keeps two readings under one mutex and moves them together, so one thread can read the time
 * while another advances it.
 */
#include "core/ManualClock.h"

namespace corvint {

ManualClock::ManualClock(Date wall) : m_wall(wall)
{}

MonoTime ManualClock::monotonic() const
{
    std::lock_guard lock(m_mutex);
    return m_monotonic;
}

Date ManualClock::wall() const
{
    std::lock_guard lock(m_mutex);
    return m_wall;
}

void ManualClock::advance(std::chrono::nanoseconds step)
{
    if (step.count() <= 0)
        return;
    std::lock_guard lock(m_mutex);
    m_monotonic += step;
    // The wall reading counts in seconds as a double: a step of 1500 ms adds 1.5.
    m_wall += std::chrono::duration<double>(step).count();
}

void ManualClock::setWall(Date wall)
{
    std::lock_guard lock(m_mutex);
    m_wall = wall;
}

} // namespace corvint
