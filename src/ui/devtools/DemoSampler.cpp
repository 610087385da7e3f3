/*
 * Feeds demo snapshots to the listener: start() publishes a backlog at once, then schedule() posts
 * one delivery at a time, and each delivery posts the next.
 */
#include "ui/devtools/DemoSampler.h"

#include <chrono>

namespace corvint {

DemoSampler::DemoSampler(Executor &executor, DemoMac::User user) : m_executor(executor), m_user(std::move(user))
{}

DemoSampler::~DemoSampler()
{
    // The posted task holds a bare this, so it must not run once the sampler is gone.
    m_next.cancel();
}

void DemoSampler::start(double interval, Detail)
{
    if (m_period > 0)
        return;
    // A zero or negative interval becomes one second, since the catch-up loop in schedule() needs
    // a period above zero.
    m_period = interval > 0 ? interval : 1.0;
    for (int i = 0; i < 90; ++i)
        deliver();
    schedule(m_executor.clock().monotonic() +
             std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(m_period)));
}

void DemoSampler::deliver()
{
    ++m_tick;
    if (listener())
        publish(DemoMac::snapshot(m_tick, m_period, m_executor.clock().wall(), m_user));
}

void DemoSampler::schedule(MonoTime deadline)
{
    m_next = m_executor.postAt(deadline, [this, deadline] {
        deliver();
        // Grid points missed while the main thread was busy merge into this tick rather than following in a burst.
        const auto period =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(m_period));
        MonoTime next = deadline + period;
        // With a period of 1 s and a deadline of 10 s, a run at 12.3 s sets the next at 13 s.
        while (next <= m_executor.clock().monotonic())
            next += period;
        schedule(next);
    });
}

} // namespace corvint
