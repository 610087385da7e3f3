#include "core/SerialQueue.h"

#include <QThread>
#include <future>

namespace corvint {

SerialQueue::SerialQueue(const QString &name) : m_name(name)
{
    m_thread.reset(QThread::create([this] { loop(); }));
    // Qt gives the system thread this name when it starts.
    m_thread->setObjectName(name);
    m_thread->start();
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread->wait();
}

void SerialQueue::post(Task task)
{
    enqueue(clock().monotonic(), std::move(task), nullptr);
}

Executor::Handle SerialQueue::postAt(MonoTime deadline, Task task)
{
    Handle handle = makeHandle();
    enqueue(deadline, std::move(task), flagOf(handle));
    return handle;
}

bool SerialQueue::enqueue(MonoTime deadline, Task task, std::shared_ptr<std::atomic<bool>> cancelled)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        m_schedule.add(deadline, std::move(task), std::move(cancelled));
    }
    m_wake.notify_one();
    return true;
}

void SerialQueue::sync(const Task &task)
{
    if (isCurrent()) {
        if (task)
            task();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    if (!enqueue(
            clock().monotonic(),
            [&] {
                if (task)
                    task();
                done.set_value();
            },
            nullptr))
        return;
    finished.wait();
}

void SerialQueue::loop()
{
    const RunningScope scope(this);
    std::unique_lock lock(m_mutex);
    for (;;) {
        const MonoTime now = clock().monotonic();
        if (Task task = m_schedule.takeDue(now)) {
            lock.unlock();
            task();
            // Whatever the task captured is released outside the lock: its destructors may post here.
            task = nullptr;
            lock.lock();
            continue;
        }
        if (m_stopping)
            break;
        if (const auto next = m_schedule.nextDeadline())
            m_wake.wait_for(lock, *next - now);
        else
            m_wake.wait(lock);
    }
    TaskSchedule dropped = std::move(m_schedule);
    m_schedule = TaskSchedule();
    lock.unlock();
}

} // namespace corvint
