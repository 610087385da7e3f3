#pragma once

#include "core/Executor.h"
#include "core/TaskSchedule.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class QThread;

namespace corvint {

// A serial executor on a thread of its own, named after the queue ("corvint.sampler"), so the name shows in
// debuggers and /proc/<pid>/task/*/comm (cut to 15 bytes there). Tasks run one at a time in deadline order
// (see Executor); delayed tasks wait on the monotonic clock.
class SerialQueue final : public Executor {
public:
    explicit SerialQueue(const QString &name);
    // Runs the tasks already due, drops the delayed ones and anything posted meanwhile, and joins the thread.
    // Must not be called from one of the queue's own tasks.
    ~SerialQueue() override;

    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    const QString &name() const { return m_name; }
    const Clock &clock() const override { return Clock::system(); }

    void post(Task task) override;
    Handle postAt(MonoTime deadline, Task task) override;

    // Runs the task on the queue and waits for it to finish; from the queue's own tasks it runs the task at once.
    void sync(const Task &task);
    // Waits until every task posted before the call has run (delayed tasks not yet due are not waited for).
    void flush()
    {
        sync([] {});
    }

private:
    bool enqueue(MonoTime deadline, Task task, std::shared_ptr<std::atomic<bool>> cancelled);
    // Called with the mutex held; true when the queue must be woken once it is released.
    bool announce();
    void loop();

    QString m_name;
    std::mutex m_mutex;
    // Changed (under the mutex) by every post; the queue sleeps on it. See WakeWord.
    std::atomic<std::uint32_t> m_posts{0};
    // The queue is asleep or about to be: a post must wake it. Under the mutex.
    bool m_sleeping = false;
    TaskSchedule m_schedule;
    bool m_stopping = false;
    std::unique_ptr<QThread> m_thread;
};

} // namespace corvint
