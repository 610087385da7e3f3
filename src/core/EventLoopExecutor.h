#pragma once

#include "core/Executor.h"

#include <memory>

class QObject;

namespace corvint {

// An executor whose tasks run on the event loop of the thread that made it (the main thread, for the model's
// delayed work), through Qt timers. Owners that take an Executor for their one-shot timers get this in the
// application and a ManualExecutor in tests.
//
// post() and postAt() are safe from any thread. Tasks not yet run when the executor is destroyed never run.
// Deadlines are kept to the millisecond, as Qt's precise timers keep them.
class EventLoopExecutor final : public Executor {
public:
    EventLoopExecutor();
    ~EventLoopExecutor() override;

    EventLoopExecutor(const EventLoopExecutor &) = delete;
    EventLoopExecutor &operator=(const EventLoopExecutor &) = delete;

    const Clock &clock() const override { return Clock::system(); }
    void post(Task task) override;
    Handle postAt(MonoTime deadline, Task task) override;

private:
    std::unique_ptr<QObject> m_context;
};

} // namespace corvint
