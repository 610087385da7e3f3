/*
 * Keeps, per thread, a pointer to the executor whose task is running, and supplies the shared flag
 * through which a Handle cancels its task.
 */
#include "core/Executor.h"

namespace corvint {

namespace {
thread_local const Executor *tCurrent = nullptr;
} // namespace

void Executor::Handle::cancel() const
{
    if (m_flag)
        m_flag->store(true);
}

bool Executor::Handle::isCancelled() const
{
    return m_flag && m_flag->load();
}

Executor::Handle Executor::postAfter(std::chrono::nanoseconds delay, Task task)
{
    return postAt(clock().monotonic() + delay, std::move(task));
}

bool Executor::isCurrent() const
{
    return tCurrent == this;
}

Executor::Handle Executor::makeHandle()
{
    return Handle(std::make_shared<std::atomic<bool>>(false));
}

// Remembering the previous executor lets scopes nest: when the inner one ends, the outer is
// current again.
Executor::RunningScope::RunningScope(const Executor *executor) : m_previous(tCurrent)
{
    tCurrent = executor;
}

Executor::RunningScope::~RunningScope()
{
    tCurrent = m_previous;
}

} // namespace corvint
