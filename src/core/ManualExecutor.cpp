/*
 * Queues tasks in a schedule and runs them on the caller's thread once the manual clock has
 * reached their deadlines. Posting only adds to the schedule; runDue() empties it of due tasks,
 * and advance() alternates runDue() with steps of the clock.
 */
#include "core/ManualExecutor.h"

namespace corvint {

void ManualExecutor::post(Task task)
{
    std::lock_guard lock(m_mutex);
    m_schedule.add(m_clock.monotonic(), std::move(task), nullptr);
}

Executor::Handle ManualExecutor::postAt(MonoTime deadline, Task task)
{
    Handle handle = makeHandle();
    std::lock_guard lock(m_mutex);
    m_schedule.add(deadline, std::move(task), flagOf(handle));
    return handle;
}

int ManualExecutor::runDue()
{
    const RunningScope scope(this);
    int ran = 0;
    for (;;) {
        Task task;
        {
            // The lock ends before the task runs: a task that posts would otherwise lock the same
            // mutex again.
            std::lock_guard lock(m_mutex);
            task = m_schedule.takeDue(m_clock.monotonic());
        }
        if (!task)
            return ran;
        task();
        ++ran;
    }
}

int ManualExecutor::advance(std::chrono::nanoseconds step)
{
    const MonoTime end = m_clock.monotonic() + step;
    int ran = runDue();
    for (;;) {
        const auto next = nextDeadline();
        if (!next || *next > end)
            break;
        // With tasks due in 3 s and 7 s, a step of 10 s moves the clock by 3, 4 and 3 s.
        m_clock.advance(*next - m_clock.monotonic());
        ran += runDue();
    }
    m_clock.advance(end - m_clock.monotonic());
    return ran;
}

std::size_t ManualExecutor::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    return m_schedule.pendingCount();
}

std::optional<MonoTime> ManualExecutor::nextDeadline() const
{
    std::lock_guard lock(m_mutex);
    return m_schedule.nextDeadline();
}

} // namespace corvint
