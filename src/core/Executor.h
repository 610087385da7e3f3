#pragma once

#include "core/Clock.h"

#include <atomic>
#include <functional>
#include <memory>

namespace corvint {

// Something that runs posted work one task at a time, in order: a SerialQueue with its own thread, or a
// ManualExecutor that a test steps by hand. Timers and samplers take an Executor so tests can drive them without
// sleeping.
//
// Order: tasks run by deadline; post() uses "now" as the deadline, so posts run in the order they were made and after
// delayed tasks that fell due before them.
class Executor {
public:
    using Task = std::function<void()>;

    // Cancels one delayed task. Copies refer to the same task. Cancelling a task that has started, has run, or an
    // empty handle does nothing; a cancelled task never starts.
    class Handle {
    public:
        Handle() = default;
        void cancel() const;
        bool isCancelled() const;
        bool isEmpty() const { return !m_flag; }

    private:
        friend class Executor;
        explicit Handle(std::shared_ptr<std::atomic<bool>> flag) : m_flag(std::move(flag)) {}
        std::shared_ptr<std::atomic<bool>> m_flag;
    };

    virtual ~Executor() = default;

    // The clock that deadlines are measured on.
    virtual const Clock &clock() const = 0;

    // Runs the task as soon as the tasks before it have run. Safe from any thread, the executor's own included.
    virtual void post(Task task) = 0;
    // Runs the task once the clock's monotonic reading reaches the deadline.
    virtual Handle postAt(MonoTime deadline, Task task) = 0;
    Handle postAfter(std::chrono::nanoseconds delay, Task task);

    // True when called from a task this executor is running.
    bool isCurrent() const;

protected:
    static Handle makeHandle();
    static std::shared_ptr<std::atomic<bool>> flagOf(const Handle &handle) { return handle.m_flag; }

    // Marks the running thread as inside this executor for isCurrent(), for as long as it lives.
    class RunningScope {
    public:
        explicit RunningScope(const Executor *executor);
        ~RunningScope();
        RunningScope(const RunningScope &) = delete;
        RunningScope &operator=(const RunningScope &) = delete;

    private:
        const Executor *m_previous;
    };
};

} // namespace corvint
