#include "core/SerialQueue.h"

#include "platform/WakeWord.h"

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
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        wake = announce();
    }
    if (wake)
        WakeWord::wake(m_posts);
    m_thread->wait();
}

bool SerialQueue::announce()
{
    m_posts.store(m_posts.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // A post from the queue's own task needs no wake: the loop looks at the schedule before it sleeps again.
    return m_sleeping;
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
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        m_schedule.add(deadline, std::move(task), std::move(cancelled));
        wake = announce();
    }
    if (wake)
        WakeWord::wake(m_posts);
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
        const auto next = m_schedule.nextDeadline();
        const std::uint32_t seen = m_posts.load(std::memory_order_relaxed);
        m_sleeping = true;
        lock.unlock();
        // A post between the unlock and the sleep has changed the word already, and the sleep returns at once.
        WakeWord::wait(m_posts, seen, next ? std::optional<std::int64_t>(next->count()) : std::nullopt);
        lock.lock();
        m_sleeping = false;
    }
    TaskSchedule dropped = std::move(m_schedule);
    m_schedule = TaskSchedule();
    lock.unlock();
}

} // namespace corvint
