/*
 * Keeps pending tasks in a map sorted by deadline and sequence number, so the front entry is the
 * next one due. A cancelled task stays in the map until it reaches the front, where nextDeadline()
 * or takeDue() drops it.
 */
#include "core/TaskSchedule.h"

#include <algorithm>

namespace corvint {

void TaskSchedule::add(MonoTime deadline, Executor::Task task, std::shared_ptr<std::atomic<bool>> cancelled)
{
    // The rising number keeps keys unique: two tasks with the same deadline both stay, the earlier
    // added first.
    m_entries.emplace(std::pair(deadline, m_sequence++), Entry{std::move(task), std::move(cancelled)});
}

void TaskSchedule::dropCancelledFront()
{
    while (!m_entries.empty() && m_entries.begin()->second.isCancelled())
        m_entries.erase(m_entries.begin());
}

std::optional<MonoTime> TaskSchedule::nextDeadline()
{
    dropCancelledFront();
    if (m_entries.empty())
        return std::nullopt;
    return m_entries.begin()->first.first;
}

Executor::Task TaskSchedule::takeDue(MonoTime now)
{
    dropCancelledFront();
    if (m_entries.empty() || m_entries.begin()->first.first > now)
        return {};
    auto task = std::move(m_entries.begin()->second.task);
    m_entries.erase(m_entries.begin());
    // An empty function would read as "nothing due"; a posted empty task runs as a no-op instead.
    return task ? task : Executor::Task([] {});
}

// Cancelled entries behind the front are still in the map, so its size would count too many.
std::size_t TaskSchedule::pendingCount() const
{
    return std::size_t(std::count_if(m_entries.begin(), m_entries.end(),
                                     [](const auto &entry) { return !entry.second.isCancelled(); }));
}

} // namespace corvint
