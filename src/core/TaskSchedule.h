#pragma once

#include "core/Executor.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace corvint {

// The pending tasks of an executor, ordered by deadline and then by the order they were added. Not thread-safe: the
// executor guards it.
class TaskSchedule {
public:
    // `cancelled` may be null for a task that cannot be cancelled.
    void add(MonoTime deadline, Executor::Task task, std::shared_ptr<std::atomic<bool>> cancelled);

    // The earliest deadline of a task that is not cancelled.
    std::optional<MonoTime> nextDeadline();
    // Removes and returns the earliest task due at `now`, skipping cancelled ones; empty when none is due.
    Executor::Task takeDue(MonoTime now);

    std::size_t pendingCount() const;
    void clear() { m_entries.clear(); }

private:
    struct Entry {
        Executor::Task task;
        std::shared_ptr<std::atomic<bool>> cancelled;
        bool isCancelled() const { return cancelled && cancelled->load(); }
    };
    void dropCancelledFront();

    std::map<std::pair<MonoTime, std::uint64_t>, Entry> m_entries;
    std::uint64_t m_sequence = 0;
};

} // namespace corvint
