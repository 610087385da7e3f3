#pragma once

#include "core/Executor.h"
#include "core/ManualClock.h"
#include "core/TaskSchedule.h"

#include <mutex>

namespace corvint {

// An executor for tests: nothing runs until the test says so, and time moves only through its ManualClock. Tasks may
// be posted from any thread; they run on the thread that calls runDue() or advance().
class ManualExecutor final : public Executor {
public:
    explicit ManualExecutor(ManualClock &clock) : m_clock(clock) {}

    const Clock &clock() const override { return m_clock; }
    void post(Task task) override;
    Handle postAt(MonoTime deadline, Task task) override;

    // Runs every task due at the current time, including those that the tasks post for now. Returns how many ran.
    int runDue();
    // Moves the clock forward by `step` in stages: to each deadline that falls within the step, in order, running
    // the tasks due there, then to the end of the step. Returns how many tasks ran.
    int advance(std::chrono::nanoseconds step);

    // Tasks waiting to run, cancelled ones not counted.
    std::size_t pendingCount() const;
    // The earliest deadline of a waiting task.
    std::optional<MonoTime> nextDeadline() const;

private:
    ManualClock &m_clock;
    mutable std::mutex m_mutex;
    mutable TaskSchedule m_schedule;
};

} // namespace corvint
