/*
 * Runs tasks through MainQueue on behalf of a context object, each inside a RunningScope that
 * marks this executor as the running one. Without a context, tasks are dropped silently.
 */
#include "core/MainThreadExecutor.h"

#include "core/MainQueue.h"

#include <QCoreApplication>

namespace corvint {

MainThreadExecutor::MainThreadExecutor(QObject *context) : m_context(context)
{}

MainThreadExecutor &MainThreadExecutor::shared()
{
    // Never deleted, so the pointer captured by queued tasks stays valid. The first call fixes the
    // context, so the QCoreApplication must exist by then.
    static MainThreadExecutor *executor = new MainThreadExecutor(QCoreApplication::instance());
    return *executor;
}

void MainThreadExecutor::post(Task task)
{
    if (!m_context)
        return;
    MainQueue::post(m_context, [this, task = std::move(task)] {
        const RunningScope scope(this);
        task();
    });
}

Executor::Handle MainThreadExecutor::postAt(MonoTime deadline, Task task)
{
    Handle handle = makeHandle();
    if (!m_context)
        return handle;
    // Negative for a past deadline, which the next step raises to zero; 1.2 ms becomes 2 ms.
    const auto delay = deadline - clock().monotonic();
    // Whole milliseconds, rounded up: a task never runs before its deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, MonoTime::zero()));
    MainQueue::postAfter(ms, m_context, [this, cancelled = flagOf(handle), task = std::move(task)] {
        // The flag is read when the delay is over, so cancelling works until then.
        if (cancelled->load())
            return;
        const RunningScope scope(this);
        task();
    });
    return handle;
}

} // namespace corvint
