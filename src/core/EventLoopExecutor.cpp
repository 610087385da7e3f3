/*
 * Runs tasks through the main queue, each tied to a context object the executor owns and wrapped
 * in a RunningScope, so isCurrent() holds while it runs.
 */
#include "core/EventLoopExecutor.h"

#include "platform/MainQueue.h"

#include <QObject>

namespace corvint {

EventLoopExecutor::EventLoopExecutor() : m_context(std::make_unique<QObject>())
{}

EventLoopExecutor::~EventLoopExecutor() = default;

void EventLoopExecutor::post(Task task)
{
    MainQueue::post(m_context.get(), [this, task = std::move(task)] {
        RunningScope scope(this);
        task();
    });
}

Executor::Handle EventLoopExecutor::postAt(MonoTime deadline, Task task)
{
    Handle handle = makeHandle();
    // The queued task shares this flag with the handle, so cancel() works until the task checks it
    // just before starting.
    auto cancelled = flagOf(handle);
    // Rounded up, so a task never runs before its deadline.
    const auto delay = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock().monotonic());
    MainQueue::postAfter(delay, m_context.get(), [this, cancelled, task = std::move(task)] {
        if (cancelled->load())
            return;
        RunningScope scope(this);
        task();
    });
    return handle;
}

} // namespace corvint
